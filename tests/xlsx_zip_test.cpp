/*
 * Builds ZIP packages in memory with TTestZip, loads them into TXLSZipArchive and checks what can
 * be listed, looked up and extracted, down to the exact error texts. An entry's data is reached in
 * three ways: whole through Read, or from the TZipEntryData that Locate(Find(name)) gives, through
 * TZipEntryStream on the caller's thread or TZipEntryPipe on a second one. Damaged Deflate entries
 * must end in the same message on each of these paths. The archive reads from the caller's byte
 * vector, so that vector has to outlive the archive and the entry data taken from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/zip_builder.h"
#include "workbook/types.h"
#include "xlsx/zip_archive.h"
#include "xlsx/zip_entry_pipe.h"

namespace {

std::string ReadEntry(const TXLSZipArchive& z, const std::string& name) {
  std::vector<uint8_t> out;
  z.Read(name, out);
  return std::string(out.begin(), out.end());
}

// Reads an entry through the stream, at most `chunk` bytes per Fill, until Fill returns 0. The
// name has to exist: Find gives -1 for an unknown one, and that goes straight to Locate.
std::string StreamEntry(const TXLSZipArchive& z, const std::string& name, size_t chunk) {
  TZipEntryStream s(z.Locate(z.Find(name)));
  std::string out;
  std::vector<uint8_t> buf(chunk);
  while (size_t n = s.Fill(buf.data(), buf.size())) out.append(buf.begin(), buf.begin() + n);
  return out;
}

// Everything a source delivers in reads of the given size, then the message
// of the error that ended it ("" at a clean end).
template <class Source>
std::pair<std::string, std::string> Drain(const TZipEntryData& d, size_t chunk) {
  // Declared outside the try, so the bytes delivered before an error are still there to return
  // with its message.
  std::string out;
  try {
    // Constructed inside the try, so an error raised by the constructor is reported like one from
    // Fill, and the source is destroyed before either return. Exceptions other than EXLSError pass
    // through and fail the test.
    Source s(d);
    std::vector<uint8_t> buf(chunk);
    while (size_t n = s.Fill(buf.data(), buf.size())) out.append(buf.begin(), buf.begin() + n);
  } catch (const EXLSError& e) {
    return {out, e.what()};
  }
  return {out, ""};
}

}  // namespace

TEST(ZipArchive, EndOfCentralDirectoryWindows) {
  struct Case {
    const char* what;
    size_t total_size;
    // The end record takes 22 bytes and the comment follows it, so it starts 22 + comment bytes
    // before the end of the package: 32, 522, 422 and 60022 bytes in the four cases.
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
    // Both sizes are unsigned: a base above the total would wrap the subtraction below to a huge
    // length.
    ASSERT_LE(base, c.total_size) << c.what;
    // The entry is stored, so a byte of data adds exactly a byte to the package. The base already
    // counts the one 'x', hence the + 1: a base of 130 and a total of 400 would need 271 bytes.
    zip.entries[0].data.assign(c.total_size - base + 1, 'x');
    auto bytes = zip.Build();
    ASSERT_EQ(bytes.size(), c.total_size) << c.what;
    TXLSZipArchive z;
    z.LoadFromStream(bytes);
    ASSERT_EQ(z.Count(), 1) << c.what;
    EXPECT_EQ(z.GetName(0), "a.txt") << c.what;
    // Tells which way the entry was found; its name and data have to be right either way.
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
  // Five bytes cannot hold even the 22-byte end record. The same archive object is loaded again
  // here and with an empty span below.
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
  // Follows the entry whose local header lacks its sizes, so it is listed only if the scan gets
  // past that entry's data and descriptor.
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
    // Position in the order of the Add calls, or -1 when not found. For "xl/dup.xml" entries 2 and
    // 3 both match without regard to case, and the first wins. The query loses its drive, server
    // share or leading slash, but the entry's own name does not: "/xl/rooted.xml" is not found as
    // "xl/rooted.xml".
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
          // Thrown again so that EXPECT_THROW sees it; swallowed here, the test would report that
          // nothing was thrown.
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
  zip.Add("desc.xml", "descriptor data");
  zip.entries.back().flags = 8;
  zip.Add("zip64.xml", "sizes in the ZIP64 field");
  zip.entries.back().zip64 = true;
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  ASSERT_EQ(z.Count(), 5);
  EXPECT_EQ(ReadEntry(z, "empty.bin"), "");
  EXPECT_EQ(ReadEntry(z, "stored.xml"), "<a/>");
  EXPECT_EQ(ReadEntry(z, "big.xml"), big);
  EXPECT_EQ(ReadEntry(z, "desc.xml"), "descriptor data");
  EXPECT_EQ(ReadEntry(z, "zip64.xml"), "sizes in the ZIP64 field");
  // Streaming in small chunks gives the same bytes.
  EXPECT_EQ(StreamEntry(z, "big.xml", 1000), big);
  // Four bytes through a 3-byte buffer take at least two reads, so the end of the entry falls
  // inside a buffer.
  EXPECT_EQ(StreamEntry(z, "stored.xml", 3), "<a/>");
  EXPECT_EQ(StreamEntry(z, "empty.bin", 3), "");
}

// An entry extracts whole or raises an error naming it and the damage,
// whether it is inflated at once, in chunks or on the second thread; a
// Deflate stream that gives every declared byte but stops before its final
// block is incomplete on each of these paths.
TEST(ZipArchive, DamagedEntries) {
  // About 1.8 MB, more than the largest read size used below (1 MiB), so even that one needs
  // several Fill calls.
  std::string big;
  for (int i = 0; i < 60000; ++i) big += "<c r=\"B" + std::to_string(i) + "\"><v>" + std::to_string(i * 13) + "</v></c>";
  struct Case {
    const char* name;
    std::string data;
    uint16_t method;
    // The size written in place of the real one; -1 keeps the real one. Signed 64 bits hold both
    // -1 and 0xF0000000, which is just under 4 GiB and so is reported as incomplete, not as too
    // large.
    int64_t declared;
    // Bits flipped in the recorded CRC-32; 0 leaves it correct. A single wrong bit, lowest or
    // highest, has to be noticed.
    uint32_t crc_xor;
    // Non-zero puts this size in a ZIP64 field: 5 << 30 is 5368709120 bytes, past the 4 GB limit.
    uint64_t zip64_size;
    const char* message;
    bool unfinished = false;  // every byte there, but the final block missing
  } cases[] = {
      {"short.xml", "abcdef", 8, 100, 0, 0, "The file is damaged: short.xml is incomplete."},
      {"short_stored.xml", "abcdef", 0, 100, 0, 0, "The file is damaged: short_stored.xml is incomplete."},
      {"long.xml", "abcdef", 8, 3, 0, 0, "The file is damaged: long.xml holds more data than its declared size."},
      {"bomb.xml", "tiny", 8, 0xF0000000, 0, 0, "The file is damaged: bomb.xml is incomplete."},
      {"crc.xml", "abcdef", 8, -1, 1, 0, "The file is damaged: crc.xml fails its CRC-32 check."},
      {"crc_stored.xml", "abcdef", 0, -1, 0x80000000, 0, "The file is damaged: crc_stored.xml fails its CRC-32 check."},
      {"crc_empty.xml", "", 8, -1, 4, 0, "The file is damaged: crc_empty.xml fails its CRC-32 check."},
      {"big_crc.xml", big, 8, -1, 2, 0, "The file is damaged: big_crc.xml fails its CRC-32 check."},
      {"big_short.xml", big, 8, int64_t(big.size()) + 1, 0, 0, "The file is damaged: big_short.xml is incomplete."},
      {"big_long.xml", big, 8, int64_t(big.size()) - 1, 0, 0,
       "The file is damaged: big_long.xml holds more data than its declared size."},
      {"huge64.xml", "x", 8, -1, 0, uint64_t(5) << 30,
       "Cannot process this file: huge64.xml is a ZIP64 entry of 4 GB or more"},
      {"unfinished.xml", "abcdef", 8, -1, 0, 0, "The file is damaged: unfinished.xml is incomplete.", true},
      {"unfinished_empty.xml", "", 8, -1, 0, 0, "The file is damaged: unfinished_empty.xml is incomplete.", true},
      {"big_unfinished.xml", big, 8, -1, 0, 0, "The file is damaged: big_unfinished.xml is incomplete.", true},
  };
  TTestZip zip;
  for (const auto& c : cases) {
    zip.Add(c.name, c.data, c.method);
    zip.entries.back().declared_size = c.declared;
    zip.entries.back().crc_xor = c.crc_xor;
    zip.entries.back().zip64 = c.zip64_size != 0;
    zip.entries.back().zip64_size = c.zip64_size;
    zip.entries.back().unfinished = c.unfinished;
  }
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  ASSERT_EQ(z.Count(), static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    try {
      ReadEntry(z, c.name);
      // Reached only when the read returned normally, which is the failure here.
      ADD_FAILURE() << c.name;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The 5 GiB entry is checked through Read alone.
    if (c.zip64_size) continue;
    auto d = z.Locate(z.Find(c.name));
    // Small entries hold at most 6 bytes, so 7 takes one in a single buffer, while 4096 splits the
    // big ones into some 450 reads.
    for (size_t chunk : {c.data.size() > 10000 ? size_t{4096} : size_t{7}, size_t{1} << 20}) {
      EXPECT_EQ(Drain<TZipEntryStream>(d, chunk).second, c.message) << c.name << " " << chunk;
      // The pipe inflates, so stored entries are not sent through it.
      if (c.method == 8) EXPECT_EQ(Drain<TZipEntryPipe>(d, chunk).second, c.message) << c.name << " " << chunk;
    }
  }
}

TEST(ZipArchive, RefusedEntries) {
  TTestZip zip;
  zip.Add("ppmd.bin", "xyz", 14);
  zip.Add("secret.xml", "xyz", 0);
  // Bit 0 of the flags marks an encrypted entry. The data itself is plain, so the refusal rests on
  // the flag alone.
  zip.entries.back().flags = 1;
  zip.Add("bad.xml", "");
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  // Replace the deflate data of bad.xml by an invalid block type (11b).
  int bad = z.Find("bad.xml");
  auto d = z.Locate(bad);
  ASSERT_TRUE(d.Present());
  // Packed points into `bytes`, so the difference of the pointers is the offset of the entry's
  // data in the package, and a change made there is seen by the archive already loaded.
  size_t off = d.Packed.data() - bytes.data();
  // 0x07 is 111b: Deflate reads from the lowest bit, so 1 marks the final block and the next two
  // bits give the type 11b.
  bytes[off] = 0x07;
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"ppmd.bin",
       "Cannot process this file: ppmd.bin is compressed with method 14 (LZMA), which this reader cannot read "
       "(only stored and Deflate entries)"},
      {"secret.xml", "Cannot process this file: secret.xml is an encrypted ZIP entry, which this reader cannot read"},
      {"bad.xml", "The file is damaged: bad.xml holds invalid compressed data."},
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

// The inflating thread hands out the same bytes and raises the same errors
// as inflating on the caller's thread. Before a fault, how much of the data
// an inflater gives depends on the room it is given (igzip holds back up to
// its window when it meets a bad block), so there only the bytes both give
// must agree, and they must be the entry's.
TEST(ZipArchive, PipeDeliversWhatTheStreamDoes) {
  // The generator starts from a fixed value and wraps modulo 2^32, so each run tests the same
  // text. It ends at 3 MiB or at most 32 bytes beyond, since one cell adds up to 33.
  std::string big;
  uint32_t x = 12345;
  while (big.size() < 3 * 1024 * 1024) {
    x = x * 1103515245 + 12345;
    big += "<c r=\"B" + std::to_string(x % 100000) + "\"><v>" + std::to_string(x >> 7) + "</v></c>";
  }
  // corrupt: the first 2 MB, a full flush, then a block of the reserved
  // type 11b.
  std::string corrupt;
  {
    z_stream z{};
    // Negative window bits give raw Deflate without the zlib header and trailer, the form ZIP
    // entries hold.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Bounded for the whole text though only 2000000 bytes go in, so the single deflate call has
    // room for the data and the flush marker.
    corrupt.resize(deflateBound(&z, big.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(big.data());
    z.avail_in = 2000000;
    z.next_out = reinterpret_cast<Bytef*>(corrupt.data());
    z.avail_out = static_cast<uInt>(corrupt.size());
    // A full flush ends on a byte boundary, so the byte appended below is read as the header of a
    // new block.
    deflate(&z, Z_FULL_FLUSH);
    corrupt.resize(z.total_out);
    deflateEnd(&z);
    corrupt += '\x07';
  }
  TTestZip zip;
  zip.Add("big.xml", big);
  zip.Add("short.xml", big.substr(0, 1500000));
  zip.entries.back().declared_size = 1600000;
  // Stored, so the prepared Deflate bytes go into the package unchanged.
  zip.Add("corrupt.bin", corrupt, 0);
  zip.Add("cut.xml", big);
  auto bytes = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(bytes);
  ASSERT_EQ(z.Count(), 4);
  auto bad = z.Locate(z.Find("corrupt.bin"));
  // Changes only this copy of the entry data: the sources now inflate the stored bytes. The size
  // set next exceeds the 2000000 valid bytes, so the bad block is met before the declared end.
  bad.Method = 8;
  bad.UncompressedSize = static_cast<uint32_t>(big.size());
  // cut.xml: its data declared 40% shorter, so the input ends inside it.
  auto cut = z.Locate(z.Find("cut.xml"));
  cut.Packed = cut.Packed.first(cut.Packed.size() * 6 / 10);
  struct Case {
    const char* name;
    TZipEntryData data;
    bool fails;
  } cases[] = {
      {"big", z.Locate(z.Find("big.xml")), false},
      {"short", z.Locate(z.Find("short.xml")), true},
      {"corrupt", bad, true},
      {"cut", cut, true},
  };
  for (const auto& c : cases)
    for (size_t chunk : {size_t{1000}, size_t{300000}, size_t{4} << 20}) {
      auto want = Drain<TZipEntryStream>(c.data, chunk);
      auto got = Drain<TZipEntryPipe>(c.data, chunk);
      // Checks the stream by itself first, as it is the yardstick for the pipe.
      EXPECT_EQ(want.second.empty(), !c.fails) << c.name << " " << want.second;
      EXPECT_EQ(got.second, want.second) << c.name << " " << chunk;
      if (!c.fails) {
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
        EXPECT_TRUE(got.first == want.first) << chunk;
        EXPECT_TRUE(got.first == big) << chunk;
        continue;
      }
      // Keeps the comparison inside both strings: with 2000000 and 1970000 bytes delivered, the
      // first 1970000 are compared.
      const size_t common = std::min(got.first.size(), want.first.size());
      EXPECT_TRUE(std::equal(got.first.begin(), got.first.begin() + common, want.first.begin()))
          << c.name << " " << chunk;
      // Each entry holds valid data up to its damage: what is given is that.
      for (const auto* b : {&got.first, &want.first})
        EXPECT_TRUE(b->size() <= big.size() && std::equal(b->begin(), b->end(), big.begin())) << c.name << " " << chunk;
    }
}
