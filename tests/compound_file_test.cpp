/*
 * Builds compound files in memory, reads them back through TCompoundFile and TXLSStream, and
 * compares the bytes or the error text. Damage tests take a sound file, overwrite one link, size
 * or header byte or cut the end off, and expect an error that names the fault, so a bad chain
 * cannot turn into a hang or wrong data. The stream tests then cover how a workbook stream is
 * picked and how a file without storage is classed by its first record.
 */
#include <gtest/gtest.h>

#include "biff/compound_file.h"
#include "biff/xls_stream.h"
#include "tests/cfb_builder.h"

namespace {

// Without the i >> 8 term the bytes would repeat every 256, as 256 * 7 is 0 modulo 256, and
// sectors read in the wrong order would look right. With it, byte 256 for salt 0 is 1 where byte 0
// is 0.
std::vector<uint8_t> Pattern(size_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + salt + (i >> 8));
  return v;
}

// Returns a copy because the compound file and the stream end with this function, and the bytes
// may be a view. A missing stream gives an empty vector, just as an empty stream does.
std::vector<uint8_t> StreamBytes(const std::vector<uint8_t>& file, std::u16string_view name) {
  TCompoundFile cf(file);
  auto e = cf.FindStream(name);
  if (!e) return {};
  const TCompoundStream stream = cf.ReadStream(*e);
  auto s = stream.bytes();
  return {s.begin(), s.end()};
}

// Opening, lookup and reading all run inside the try, so damage found at any of these stages is
// reported. An empty string means that nothing was thrown.
std::string ErrorOf(const std::vector<uint8_t>& file, std::u16string_view name) {
  try {
    StreamBytes(file, name);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(CompoundFile, ReadsStreamsOfEverySizeAndLayout) {
  struct Case {
    uint32_t sector_size;
    bool interleave;
  } cases[] = {{512, false}, {512, true}, {4096, false}, {4096, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sector_size << (c.interleave ? " interleaved" : ""));
    const auto small = Pattern(100, 1), big = Pattern(20000, 2), other = Pattern(9000, 3),
               exact = Pattern(4096, 4);
    // The sizes straddle the format's 4096-byte cutoff: 100 bytes go to the mini stream, while
    // exactly 4096 is the smallest size kept in ordinary sectors. The 20000 bytes take 40 sectors
    // of 512 or 5 of 4096, the last one partly filled.
    auto f = BuildCompoundFile({{u"Small", small}, {u"Workbook", big}, {u"Other", other},
                                {u"Exact", exact}, {u"Empty", {}}},
                               c.sector_size, c.interleave);
    EXPECT_EQ(StreamBytes(f.Bytes, u"Small"), small);
    EXPECT_EQ(StreamBytes(f.Bytes, u"Workbook"), big);
    EXPECT_EQ(StreamBytes(f.Bytes, u"Other"), other);
    EXPECT_EQ(StreamBytes(f.Bytes, u"Exact"), exact);
    EXPECT_TRUE(StreamBytes(f.Bytes, u"Empty").empty());
    TCompoundFile cf(f.Bytes);
    EXPECT_EQ(cf.RootNames().size(), 5u);
    EXPECT_EQ(cf.SectorSize(), c.sector_size);
  }
}

TEST(CompoundFile, StreamLookupIgnoresCase) {
  auto f = BuildCompoundFile({{u"WORKBOOK", Pattern(10, 0)}});
  TCompoundFile cf(f.Bytes);
  EXPECT_TRUE(cf.FindStream(u"Workbook"));
  EXPECT_TRUE(cf.FindStream(u"workbook"));
  EXPECT_FALSE(cf.FindStream(u"Book"));
}

TEST(CompoundFile, ContiguousStreamIsAView) {
  auto f = BuildCompoundFile({{u"Workbook", Pattern(10000, 0)}});
  TCompoundFile cf(f.Bytes);
  const TCompoundStream stream = cf.ReadStream(*cf.FindStream(u"Workbook"));
  auto s = stream.bytes();
  // A pointer inside the file's own buffer shows that nothing was copied, so such a view is valid
  // only as long as that buffer.
  EXPECT_GE(s.data(), f.Bytes.data());
  EXPECT_LT(s.data(), f.Bytes.data() + f.Bytes.size());
}

TEST(CompoundFile, DamageIsReportedNotFollowed) {
  // 10000 bytes fill 19 sectors of 512 and part of another, hence the 20 sectors in the message
  // for the short chain.
  const auto big = Pattern(10000, 5);
  struct Case {
    const char* name;
    void (*damage)(TBuiltCompoundFile&);
    const char* message;
  } cases[] = {
      {"cycle", [](TBuiltCompoundFile& f) {
         const uint32_t s = f.StartSector[u"Workbook"];
         // The chain then runs s, s+1, s+2, s+3 and back to s+1, a loop that does not include its
         // first sector.
         f.SetFat(s + 3, s + 1);
       }, "stream \"Workbook\": the sector chain has a cycle at sector"},
      {"sector out of range", [](TBuiltCompoundFile& f) {
         f.SetFat(f.StartSector[u"Workbook"] + 2, 100000);
       }, "refers to sector 100000, beyond the end of the file"},
      {"chain too short", [](TBuiltCompoundFile& f) {
         // 0xFFFFFFFE is the end-of-chain mark, so only the start sector and the two after it
         // remain.
         f.SetFat(f.StartSector[u"Workbook"] + 2, 0xFFFFFFFE);
       }, "the sector chain ends after 3 sectors, the size needs 20"},
      {"oversize length", [](TBuiltCompoundFile& f) {
         // Offset 120 of a directory entry holds the stream's size.
         f.Put32(f.DirEntryOffset(f.DirIndex[u"Workbook"]) + 120, 0x7FFFFFF0);
       }, "claims 2147483632 bytes, more than the whole file"},
      {"truncated file", [](TBuiltCompoundFile& f) { f.Bytes.resize(f.Bytes.size() - 3000); },
       "beyond the end of the file"},
      {"truncated header", [](TBuiltCompoundFile& f) { f.Bytes.resize(300); },
       "the header is truncated"},
      {"bad sector size", [](TBuiltCompoundFile& f) { f.Bytes[30] = 15; },
       "unsupported sector size 2^15"},
      {"directory cycle", [](TBuiltCompoundFile& f) {
         f.SetFat(f.DirStart, f.DirStart);
       }, "the directory: the sector chain has a cycle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a newly built file, so no damage carries over to the next.
    auto f = BuildCompoundFile({{u"Workbook", big}, {u"Small", Pattern(50, 1)}});
    c.damage(f);
    const std::string err = ErrorOf(f.Bytes, u"Workbook");
    EXPECT_NE(err.find("The compound file is damaged: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// Files over about 7 MB list their FAT sectors past the header's 109 slots in
// a chain of DIFAT sectors; a stream at the end is found only through them.
TEST(CompoundFile, FatListedInDifatChain) {
  // 16 MiB is 32768 sectors of 512 bytes. At 128 links per FAT sector that needs at least 256 of
  // them, 147 more than the header can list, and a DIFAT sector lists 127, so a second one is
  // needed.
  const auto filler = Pattern(16u << 20, 6), tail = Pattern(10000, 7);
  const auto whole = BuildCompoundFile({{u"Filler", filler}, {u"Workbook", tail}});
  ASSERT_GE(whole.DifatSectors.size(), 2u);
  EXPECT_EQ(StreamBytes(whole.Bytes, u"Workbook"), tail);
  EXPECT_EQ(StreamBytes(whole.Bytes, u"Filler"), filler);

  struct Case {
    const char* name;
    uint32_t next;  // link written into the first DIFAT sector
    const char* message;
  } cases[] = {
      {"cycle", whole.DifatSectors[0], "the DIFAT: the sector chain has a cycle at sector"},
      {"out of range", 100000000,
       "the DIFAT: the sector chain refers to sector 100000000, beyond the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = whole;
    // The last four bytes of a DIFAT sector link to the next one; in the first case the sector is
    // made to link to itself.
    f.Put32(f.SectorOffset(f.DifatSectors[0]) + f.SectorSize - 4, c.next);
    const std::string err = ErrorOf(f.Bytes, u"Workbook");
    EXPECT_NE(err.find("The compound file is damaged: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST(CompoundFile, SiblingLoopInDirectoryEnds) {
  auto f = BuildCompoundFile({{u"A", Pattern(10, 0)}, {u"Workbook", Pattern(10, 1)}});
  // Entry 2's right sibling points back to entry 1.
  f.Put32(f.DirEntryOffset(2) + 72, 1);
  TCompoundFile cf(f.Bytes);
  EXPECT_TRUE(cf.FindStream(u"Workbook"));
  // An absent name gives no match to stop at, so the loop itself has to be broken.
  EXPECT_FALSE(cf.FindStream(u"Missing"));
}

TEST(CompoundFile, MiniStreamCycle) {
  auto f = BuildCompoundFile({{u"Workbook", Pattern(300, 0)}});
  // The mini FAT is the sector after the directory; point mini sector 2 back at 0.
  const size_t mf = f.SectorOffset(f.DirStart + 1);
  // Mini FAT entries are four bytes, so offset 8 is entry 2. The 300 bytes need five mini sectors
  // of 64, and the chain 0, 1, 2, 0 loops before reaching them.
  f.Put32(mf + 8, 0);
  EXPECT_NE(ErrorOf(f.Bytes, u"Workbook").find("the mini sector chain has a cycle at mini sector 0"),
            std::string::npos);
}

// Workbook wins over Book in either directory order, and Book alone means the older version.
TEST(XLSStream, ChoosesStreamAndVersion) {
  const std::vector<uint8_t> a = {1, 2, 3}, b = {4, 5};
  struct Case {
    std::vector<TTestStream> streams;
    TExcelVersion version;
    std::vector<uint8_t> data;
  } cases[] = {
      {{{u"Workbook", a}, {u"Book", b}}, xvExcel97, a},
      {{{u"Book", b}, {u"Workbook", a}}, xvExcel97, a},
      {{{u"Book", b}}, xvExcel50, b},
  };
  for (const auto& c : cases) {
    auto f = BuildCompoundFile(c.streams);
    TXLSStream s;
    EXPECT_EQ(s.OpenStorageRead(f.Bytes), c.version);
    // Asks for more than the stream holds and gets just what is there.
    auto got = s.Read(100);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.data);
  }
  const struct {
    std::vector<TTestStream> streams;
    const char* error;
  } refused[] = {
      {{{u"WordDocument", a}}, "The file is not an Excel workbook"},
      {{{u"EncryptionInfo", a}, {u"EncryptedPackage", b}},
       "File is encrypted with Excel 2007 encryption, which is not supported"},
  };
  for (const auto& c : refused) {
    auto f = BuildCompoundFile(c.streams);
    TXLSStream s;
    try {
      s.OpenStorageRead(f.Bytes);
      ADD_FAILURE() << c.error;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// The record number is little-endian, so 09 02 is 0x0209. Content that is not recognised, 0x0809
// outside a storage included, gives xvNone and no exception.
TEST(XLSStream, PlainFileVersionFromFirstRecord) {
  struct Case {
    std::vector<uint8_t> bytes;
    TExcelVersion version;
  } cases[] = {
      {{0x09, 0x00, 0x04, 0x00, 0, 0, 0x10, 0}, xvExcel21},
      {{0x09, 0x02, 0x06, 0x00, 0, 0, 0x10, 0, 0, 0}, xvExcel30},
      {{0x09, 0x04, 0x06, 0x00, 0, 0, 0x10, 0, 0, 0}, xvExcel40},
      {{0x09, 0x08, 0x08, 0x00, 0, 6, 0x10, 0, 0, 0, 0, 0}, xvNone},
      {{'h', 'e', 'l', 'l', 'o'}, xvNone},
      {{0x09, 0x00}, xvNone},
  };
  for (const auto& c : cases) {
    TXLSStream s;
    EXPECT_EQ(s.OpenStorageRead(c.bytes), c.version);
    TBIFFHeader h;
    // A header is four bytes, number and length. It must still be readable after the version
    // check, which therefore may not use up the first record. For "hello" the number is 0x6568,
    // and the header is read although the stated length runs past the data.
    if (c.bytes.size() >= 4) {
      ASSERT_TRUE(s.ReadHeader(h));
      EXPECT_EQ(h.RecID, c.bytes[0] | c.bytes[1] << 8);
    }
  }
  TXLSStream s;
  // An empty record followed by one stray byte: too little for another header, so peeking gives 0
  // and reading fails.
  const std::vector<uint8_t> eof = {0x0A, 0x00, 0x00, 0x00, 0x01};
  s.OpenStorageRead(eof);
  TBIFFHeader h;
  EXPECT_EQ(s.PeekHeader(), 0x000A);
  EXPECT_TRUE(s.ReadHeader(h));
  EXPECT_EQ(s.PeekHeader(), 0);
  EXPECT_FALSE(s.ReadHeader(h));
}
