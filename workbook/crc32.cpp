#include "workbook/crc32.h"

#include <libdeflate.h>

uint32_t HashUpdate(uint32_t hash, const void* data, size_t size) {
  // libdeflate inverts on entry and exit; undo both to keep the raw register.
  if (size == 0) return hash;
  return ~libdeflate_crc32(~hash, data, size);
}
