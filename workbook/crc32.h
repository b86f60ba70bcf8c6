// The hash of the model's de-duplicating tables: CRC-32 with the reflected
// polynomial EDB88320h and start value FFFFFFFFh, without the final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kHashStart = 0xFFFFFFFFu;

// Continues a hash over more bytes; start with kHashStart.
uint32_t HashUpdate(uint32_t hash, const void* data, size_t size);

inline uint32_t HashBytes(const void* data, size_t size) { return HashUpdate(kHashStart, data, size); }
