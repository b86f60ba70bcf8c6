// Builds small ZIP archives in memory for the reader tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct TTestZipEntry {
  std::string name;
  std::string data;
  uint16_t method = 8;  // 0 stored, 8 deflate, anything else written as given
  uint16_t flags = 0;
  int64_t declared_size = -1;  // uncompressed size written in the headers; -1: the real one
  uint32_t crc_xor = 0;        // flips these bits of the stored CRC-32
  bool zip64 = false;          // sizes and offset in a ZIP64 extra field, the headers hold 0xFFFFFFFF
  uint64_t zip64_size = 0;     // with zip64: the uncompressed size written there, 0: the declared one
  bool unfinished = false;     // the Deflate stream is flushed but lacks its final block
  std::string packed_tail;     // bytes after the Deflate stream, counted in the compressed size
};

// The raw Deflate stream of s; with Z_SYNC_FLUSH for flush it holds every
// byte but ends without a final block.
inline std::string RawDeflate(const std::string& s, int flush = Z_FINISH) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, s.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class TTestZip {
 public:
  std::vector<TTestZipEntry> entries;
  std::string comment;
  bool write_central = true;

  // Returns the builder so that calls can be chained.
  TTestZip& Add(std::string name, std::string data, uint16_t method = 8) {
    entries.push_back({std::move(name), std::move(data), method});
    return *this;
  }

  std::vector<uint8_t> Build() const {
    std::string out, central;
    for (const auto& e : entries) {
      std::string packed = (e.method == 8 ? RawDeflate(e.data, e.unfinished ? Z_SYNC_FLUSH : Z_FINISH) : e.data) + e.packed_tail;
      uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())) ^ e.crc_xor;
      uint32_t usize = e.declared_size >= 0 ? static_cast<uint32_t>(e.declared_size) : static_cast<uint32_t>(e.data.size());
      uint32_t offset = static_cast<uint32_t>(out.size());
      bool descriptor = e.flags & 8;
      Put32(out, 0x04034B50);
      Put16(out, 20);
      Put16(out, e.flags);
      Put16(out, e.method);
      Put32(out, 0);
      Put32(out, descriptor ? 0 : crc);
      Put32(out, descriptor ? 0 : e.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(packed.size()));
      Put32(out, descriptor ? 0 : e.zip64 ? 0xFFFFFFFF : usize);
      Put16(out, static_cast<uint16_t>(e.name.size()));
      uint64_t usize64 = e.zip64_size ? e.zip64_size : usize;
      std::string local_extra, central_extra;
      if (e.zip64) {
        Put16(local_extra, 1);
        Put16(local_extra, 16);
        Put64(local_extra, usize64);
        Put64(local_extra, packed.size());
        Put16(central_extra, 1);
        Put16(central_extra, 24);
        Put64(central_extra, usize64);
        Put64(central_extra, packed.size());
        Put64(central_extra, offset);
      }
      Put16(out, static_cast<uint16_t>(local_extra.size()));
      out += e.name;
      out += local_extra;
      out += packed;
      if (descriptor) {
        Put32(out, 0x08074B50);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(packed.size()));
        Put32(out, usize);
      }
      Put32(central, 0x02014B50);
      Put16(central, 20);
      Put16(central, 20);
      Put16(central, e.flags);
      Put16(central, e.method);
      Put32(central, 0);
      Put32(central, crc);
      Put32(central, e.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(packed.size()));
      Put32(central, e.zip64 ? 0xFFFFFFFF : usize);
      Put16(central, static_cast<uint16_t>(e.name.size()));
      Put16(central, static_cast<uint16_t>(central_extra.size()));
      Put16(central, 0);
      Put16(central, 0);
      Put16(central, 0);
      Put32(central, !e.name.empty() && e.name.back() == '/' ? 16 : 32);
      Put32(central, e.zip64 ? 0xFFFFFFFF : offset);
      central += e.name;
      central += central_extra;
    }
    if (write_central) {
      uint32_t cd = static_cast<uint32_t>(out.size());
      out += central;
      Put32(out, 0x06054B50);
      Put16(out, 0);
      Put16(out, 0);
      Put16(out, static_cast<uint16_t>(entries.size()));
      Put16(out, static_cast<uint16_t>(entries.size()));
      Put32(out, static_cast<uint32_t>(central.size()));
      Put32(out, cd);
      Put16(out, static_cast<uint16_t>(comment.size()));
      out += comment;
    }
    return std::vector<uint8_t>(out.begin(), out.end());
  }

 private:
  // Low byte first, and the wider writers build on this, so the order does not depend on the host.
  // 0x04034B50 comes out as 50 4B 03 04.
  static void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  static void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
  }
  static void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
  }
};
