#include "workbook/crc32.h"

#include "platform/deflate.h"

uint32_t HashUpdate(uint32_t hash, const void* data, size_t size) {
  // The library inverts on entry and exit; undo both to keep the raw register.
  if (size == 0) return hash;
  return ~Crc32(~hash, data, size);
}
