/*
 * Feeds hand-made BIFF records to the sheet and globals storages and checks the order of the
 * merged records, the errors and the typed accessors. A storage starts from a template of default
 * records; a record that is fed in takes the place of its default and brings along the defaults
 * that stand before it. The order of the calls therefore decides the result, and values never fed
 * in still read as defaults.
 */
#include <gtest/gtest.h>

#include <vector>

#include "workbook/record_storage.h"
#include "workbook/unicode.h"

namespace {

std::vector<uint16_t> Ids(const TBaseRecordStorage& s) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < s.Count(); ++i) ids.push_back(s.Items(i).RecId);
  return ids;
}

TEST(RecordStorage, SheetMergeOrder) {
  TRecordStorageSheet s;
  // Version 0600h (BIFF8) and type 0010h (worksheet), low byte first.
  const uint8_t bof[16] = {0, 6, 0x10, 0};
  // Rows end before 10 (bytes 4 to 7) and columns before 3 (bytes 10 and 11).
  const uint8_t dim[14] = {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  const uint8_t win2[18] = {0xB6, 0x06};
  s.UpdateDefault(TBIFFHeader{0x0809, 16}, bof);
  s.UpdateDefault(TBIFFHeader{0x0200, 14}, dim);
  s.UpdateInternal(0x8005);  // a globals marker: ignored
  s.UpdateDefault(TBIFFHeader{0x023E, 18}, win2);
  s.UpdateDefault(TBIFFHeader{0x000A, 0}, nullptr);
  // Four records went in and 27 come out: DIMENSIONS alone pulls in everything between BOF and
  // itself. The ignored marker 8005h must not appear.
  const std::vector<uint16_t> want = {0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002B, 0x002A,
                                      0x0082, 0x0080, 0x0225, 0x0081, 0x8101, 0x8102, 0x8103, 0x0083, 0x0084,
                                      0x00A1, 0x0012, 0x0055, 0x0200, 0x8104, 0x8105, 0x023E, 0x8106, 0x000A};
  EXPECT_EQ(Ids(s), want);
  EXPECT_EQ(s.DIMENSIONS()[4], 10);
  EXPECT_EQ(s.WINDOW2()[1], 0x06);
  // CALCCOUNT and the values after it were never fed in, so these are the template's defaults.
  EXPECT_EQ(s.CALCCOUNT(), 100);
  EXPECT_DOUBLE_EQ(s.DELTA(), 0.001);
  EXPECT_EQ(s.CALCMODE(), 1);
  EXPECT_TRUE(s.SAVERECALC());
  EXPECT_FALSE(s.ITERATION());
}

TEST(RecordStorage, RecordsOutsideTheTemplateStayWhereRead) {
  TRecordStorageGlobals g;
  const uint8_t tabid[4] = {1, 0, 2, 0};
  const uint8_t cp[2] = {0xA8, 0x03};  // 936
  g.UpdateDefault(TBIFFHeader{0x0809, 16}, std::vector<uint8_t>(16).data());
  g.AddRec(TBIFFHeader{0x013D, 4}, tabid);  // kept raw by the loop
  g.UpdateDefault(TBIFFHeader{0x0042, 2}, cp);
  g.UpdateDefault(TBIFFHeader{0x0022, 2}, std::vector<uint8_t>(2).data());
  // The raw 013Dh lands directly after BOF, the point reached when it was added. CODEPAGE then
  // brings 005Ch before it, and 0022h brings the defaults from 0161h to 008Dh.
  const std::vector<uint16_t> want = {0x0809, 0x013D, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019,
                                      0x0012, 0x0013, 0x01AF, 0x003D, 0x0040, 0x008D, 0x0022};
  EXPECT_EQ(Ids(g), want);
  EXPECT_EQ(g.Items(5).Length(), 0);  // the template's own TABID follows with an empty body
  EXPECT_EQ(g.CODEPAGE(), 936);
  EXPECT_TRUE(g.PRECISION());
  EXPECT_EQ(g.PASSWORD(), 0);
}

TEST(RecordStorage, Errors) {
  TRecordStorageSheet s;
  s.UpdateDefault(TBIFFHeader{0x0200, 14}, std::vector<uint8_t>(14).data());
  // Caught by hand because the message is checked too: it names the record in four hex digits.
  try {
    s.UpdateDefault(TBIFFHeader{0x0200, 10}, std::vector<uint8_t>(10).data());
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Size missmatch on default record 0200");
  }
  // BOF has left the template (moved ahead of DIMENSIONS); a BIFF5 BOF of
  // another length now meets the stored one.
  EXPECT_THROW(s.UpdateDefault(TBIFFHeader{0x0809, 8}, std::vector<uint8_t>(8).data()), EXLSError);
  // Every BOF of a sheet is merged as 0809h.
  s.UpdateDefault(TBIFFHeader{0x0409, 16}, std::vector<uint8_t>(16, 7).data());
  // The vector passed in is gone by now, so the storage has to hold its own copy of the body.
  EXPECT_EQ(s.BOF()[0], 7);
}

TEST(RecordStorage, TypedAccessorsWrite) {
  TRecordStorageSheet s;
  // The setters work on the template's records; nothing has to be fed in first.
  s.SetCALCCOUNT(5);
  s.SetDELTA(0.5);
  s.SetHCENTER(true);
  EXPECT_EQ(s.CALCCOUNT(), 5);
  EXPECT_DOUBLE_EQ(s.DELTA(), 0.5);
  EXPECT_TRUE(s.HCENTER());
  TRecordStorageGlobals g;
  EXPECT_EQ(g.WRITEACCESS(), u"");
  g.SetWRITEACCESS(u" 张三 ");
  EXPECT_EQ(WideToUtf8(g.WRITEACCESS()), "张三");
  // The text starts at byte 3, and the 0 in byte 2 marks one byte per character. The rest of the
  // 112 bytes is blank padding that must not show up in the result.
  std::vector<uint8_t> wa(112, ' ');
  wa[0] = 4;
  wa[2] = 0;
  wa[3] = 0xD5;  // "张三" in GBK
  wa[4] = 0xC5;
  wa[5] = 0xC8;
  wa[6] = 0xFD;
  g.UpdateDefault(TBIFFHeader{0x005C, 112}, wa.data());
  EXPECT_EQ(WideToUtf8(g.WRITEACCESS(936)), "张三");
  // Without a code page each byte becomes the character of the same code, so the two GBK pairs
  // read as four characters.
  EXPECT_EQ(g.WRITEACCESS(), u"\u00D5\u00C5\u00C8\u00FD");
}

}  // namespace
