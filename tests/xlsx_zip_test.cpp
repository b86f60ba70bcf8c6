#include <gtest/gtest.h>

#include <string>

#include "tests/zip_builder.h"
#include "workbook/types.h"
#include "xlsx/zip_archive.h"

namespace {

std::string ReadEntry(const TXLSZipArchive& z, const std::string& name) {
  std::vector<uint8_t> out;
  z.Read(name, out);
  return std::string(out.begin(), out.end());
}

std::string StreamEntry(const TXLSZipArchive& z, const std::string& name, size_t chunk) {
  TZipEntryStream s(z.Locate(z.Find(name)));
  std::string out;
  std::vector<uint8_t> buf(chunk);
  while (size_t n = s.Fill(buf.data(), buf.size())) out.append(buf.begin(), buf.begin() + n);
  return out;
}

}  // namespace

TEST(ZipArchive, EndOfCentralDirectoryWindows) {
  struct Case {
    const char* what;
    size_t total_size;
    size_t comment;
    bool bad_entries;  // entries came from the local-header scan
  } cases[] = {
      {"short comment", 400, 10, false},
      {"10000 bytes, 500-byte comment: second window", 10000, 500, false},
      {"700 bytes, 400-byte comment: only the first window, then the scan", 700, 400, true},
      {"70000 bytes, 60000-byte comment: third window", 70000, 60000, false},
  };
  for (const auto& c : cases) {
    TTestZip zip;
    zip.comment.assign(c.comment, 'c');
    zip.Add("a.txt", "x", 0);
    size_t base = zip.Build().size();
    ASSERT_LE(base, c.total_size) << c.what;
    zip.entries[0].data.assign(c.total_size - base + 1, 'x');
    auto bytes = zip.Build();
    ASSERT_EQ(bytes.size(), c.total_size) << c.what;
    TXLSZipArchive z;
    z.LoadFromStream(bytes);
    ASSERT_EQ(z.Count(), 1) << c.what;
    EXPECT_EQ(z.GetName(0), "a.txt") << c.what;
    EXPECT_EQ(z.HasBadEntries(), c.bad_entries) << c.what;
    EXPECT_EQ(ReadEntry(z, "a.txt"), zip.entries[0].data) << c.what;
  }
}

TEST(ZipArchive, NoArchiveIsEmptyWithoutError) {
  std::vector<uint8_t> junk(100, 'j');
  TXLSZipArchive z;
  z.LoadFromStream(junk);
  EXPECT_EQ(z.Count(), 0);
  EXPECT_FALSE(z.IsZipFile());
  std::vector<uint8_t> tiny(5, 0);
  z.LoadFromStream(tiny);
  EXPECT_EQ(z.Count(), 0);
  z.LoadFromStream({});
  EXPECT_EQ(z.Count(), 0);
}

TEST(ZipArchive, LocalHeaderScanWithoutCentralDirectory) {
  TTestZip zip;
  zip.write_central = false;
  zip.Add("xl/workbook.xml", "<workbook/>").Add("xl/styles.xml", "<styleSheet/>", 0);
  zip.Add("xl/sharedStrings.xml", std::string(3000, 's'));
  zip.entries[2].flags = 8;  // sizes only in the data descriptor
  zip.Add("docProps/app.xml", "<app/>");
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  ASSERT_EQ(z.Count(), 4);
  EXPECT_TRUE(z.HasBadEntries());
  EXPECT_EQ(ReadEntry(z, "xl/workbook.xml"), "<workbook/>");
  EXPECT_EQ(ReadEntry(z, "xl/styles.xml"), "<styleSheet/>");
  EXPECT_EQ(ReadEntry(z, "xl/sharedStrings.xml"), std::string(3000, 's'));
  EXPECT_EQ(ReadEntry(z, "docProps/app.xml"), "<app/>");
}

TEST(ZipArchive, NormalisedCaseInsensitiveLookup) {
  TTestZip zip;
  zip.Add("xl/workbook.xml", "w").Add("/xl/rooted.xml", "r").Add("xl/dup.xml", "1").Add("XL/DUP.XML", "2");
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  struct Case {
    const char* name;
    int index;
  } cases[] = {
      {"xl/workbook.xml", 0},      {"xl\\workbook.xml", 0},          {"/XL/WORKBOOK.XML", 0},
      {"XL\\Workbook.XML", 0},     {"C:\\xl\\workbook.xml", 0},      {"\\\\server\\share\\xl\\workbook.xml", 0},
      {"xl/rooted.xml", -1},       {"xl/dup.xml", 2},                {"xl/workbook.xm", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(z.Find(c.name), c.index) << c.name;
  EXPECT_THROW(
      {
        try {
          ReadEntry(z, "nope.xml");
        } catch (const EXLSError& e) {
          EXPECT_STREQ(e.what(), "Can not find file nope.xml in ZIP");
          throw;
        }
      },
      EXLSError);
}

TEST(ZipArchive, Extraction) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  TTestZip zip;
  zip.Add("empty.bin", "", 0);
  zip.Add("stored.xml", "<a/>", 0);
  zip.Add("big.xml", big);
  zip.Add("short.xml", "abcdef");
  zip.entries.back().declared_size = 100;  // claims more than the data holds
  zip.Add("long.xml", "abcdef");
  zip.entries.back().declared_size = 3;  // claims less: the declared size is taken
  zip.Add("desc.xml", "descriptor data");
  zip.entries.back().flags = 8;
  zip.Add("bomb.xml", "tiny");
  zip.entries.back().declared_size = 0xF0000000;
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  ASSERT_EQ(z.Count(), 7);
  EXPECT_EQ(ReadEntry(z, "empty.bin"), "");
  EXPECT_EQ(ReadEntry(z, "stored.xml"), "<a/>");
  EXPECT_EQ(ReadEntry(z, "big.xml"), big);
  EXPECT_EQ(ReadEntry(z, "short.xml"), "");
  EXPECT_EQ(ReadEntry(z, "long.xml"), "abc");
  EXPECT_EQ(ReadEntry(z, "desc.xml"), "descriptor data");
  EXPECT_EQ(ReadEntry(z, "bomb.xml"), "");
  // Streaming in small chunks gives the same bytes.
  EXPECT_EQ(StreamEntry(z, "big.xml", 1000), big);
  EXPECT_EQ(StreamEntry(z, "stored.xml", 3), "<a/>");
  EXPECT_EQ(StreamEntry(z, "long.xml", 2), "abc");
  // A stream cannot take back what it delivered: short data is an error.
  EXPECT_THROW(StreamEntry(z, "short.xml", 4096), EXLSError);
  EXPECT_THROW(StreamEntry(z, "bomb.xml", 4096), EXLSError);
}

TEST(ZipArchive, RefusedEntries) {
  TTestZip zip;
  zip.Add("ppmd.bin", "xyz", 14);
  zip.Add("secret.xml", "xyz", 0);
  zip.entries.back().flags = 1;
  zip.Add("bad.xml", "");
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  // Replace the deflate data of bad.xml by an invalid block type (11b).
  int bad = z.Find("bad.xml");
  auto d = z.Locate(bad);
  ASSERT_TRUE(d.Present);
  size_t off = d.Packed.data() - bytes.data();
  bytes[off] = 0x07;
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"ppmd.bin", "Cannot process this file: ppmd.bin "},
      {"secret.xml", "Cannot process this file: secret.xml "},
      {"bad.xml", "ZLib decompress error"},
  };
  for (const auto& c : cases) {
    try {
      ReadEntry(z, c.name);
      ADD_FAILURE() << c.name;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}
