/* The inflate-only floor for reading an .xlsx: map the file, find the first
 * worksheet part and the shared-strings part through the ZIP central
 * directory (APPNOTE 4.3.12, 4.3.16) and inflate each whole entry with
 * libdeflate into a fresh buffer of its uncompressed size. No XML is looked
 * at; a reader of the package cannot do less work than this.
 *
 * Usage: floor_inflate FILE.xlsx   (prints the inflated byte counts)
 */
#include <fcntl.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static uint32_t u16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32(const uint8_t* p) { return u16(p) | u16(p + 2) << 16; }

static int fail(const char* what) {
  fprintf(stderr, "floor_inflate: %s\n", what);
  return 2;
}

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: floor_inflate FILE.xlsx");
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return fail("cannot open file");
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 22) return fail("not a ZIP file");
  size_t size = (size_t)st.st_size;
  const uint8_t* data = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return fail("cannot map file");

  /* End of central directory record: the last signature within 64 KiB + 22. */
  size_t eocd = 0, lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  int found = 0;
  for (size_t p = size - 22;; --p) {
    if (u32(data + p) == 0x06054b50) { eocd = p; found = 1; break; }
    if (p == lowest) break;
  }
  if (!found) return fail("no end of central directory");
  uint32_t count = u16(data + eocd + 10);
  size_t cd = u32(data + eocd + 16);

  struct libdeflate_decompressor* dec = libdeflate_alloc_decompressor();
  int sheet_done = 0, sst_done = 0;
  size_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (cd + 46 > size || u32(data + cd) != 0x02014b50) return fail("bad central directory");
    uint32_t method = u16(data + cd + 10);
    size_t csize = u32(data + cd + 20), usize = u32(data + cd + 24);
    size_t nlen = u16(data + cd + 28), xlen = u16(data + cd + 30), clen = u16(data + cd + 32);
    size_t local = u32(data + cd + 42);
    const char* name = (const char*)data + cd + 46;
    if (cd + 46 + nlen > size) return fail("bad central directory");
    int is_sheet = !sheet_done && nlen > 19 && memcmp(name, "xl/worksheets/sheet", 19) == 0;
    int is_sst = !sst_done && nlen == 20 && memcmp(name, "xl/sharedStrings.xml", 20) == 0;
    cd += 46 + nlen + xlen + clen;
    if (!is_sheet && !is_sst) continue;
    if (local + 30 > size || u32(data + local) != 0x04034b50) return fail("bad local header");
    size_t start = local + 30 + u16(data + local + 26) + u16(data + local + 28);
    if (start + csize > size) return fail("entry beyond end of file");
    uint8_t* out = malloc(usize ? usize : 1);
    if (!out) return fail("out of memory");
    if (method == 8) {
      size_t got = 0;
      if (libdeflate_deflate_decompress(dec, data + start, csize, out, usize, &got) !=
              LIBDEFLATE_SUCCESS || got != usize)
        return fail("inflate failed");
    } else if (method == 0) {
      memcpy(out, data + start, usize);
    } else {
      return fail("unknown compression method");
    }
    total += usize;
    if (is_sheet) sheet_done = 1;
    if (is_sst) sst_done = 1;
    /* Kept until exit, like a reader that holds both parts. */
    printf("%.*s %zu\n", (int)nlen, name, usize);
  }
  libdeflate_free_decompressor(dec);
  printf("total %zu\n", total);
  return sheet_done ? 0 : fail("no worksheet part");
}
