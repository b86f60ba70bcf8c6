// The libdeflate functions the .xlsx reader (whole parts) and the string
// hash (long texts) call, resolved the first time one is called: reading a
// .xls seldom loads the library.
#include <libdeflate.h>

#include "platform/on_demand.h"

namespace {

constinit const TOnDemandLibrary kLibdeflate("libdeflate.so.0", "Cannot read the file", "compression");

}  // namespace

PC_ON_DEMAND(kLibdeflate, libdeflate_decompressor*, libdeflate_alloc_decompressor, (void), ())
PC_ON_DEMAND(kLibdeflate, void, libdeflate_free_decompressor, (libdeflate_decompressor* d), (d))
PC_ON_DEMAND(kLibdeflate, libdeflate_result, libdeflate_deflate_decompress,
             (libdeflate_decompressor* d, const void* in, size_t in_n, void* out, size_t out_n, size_t* got),
             (d, in, in_n, out, out_n, got))
PC_ON_DEMAND(kLibdeflate, uint32_t, libdeflate_crc32, (uint32_t c, const void* b, size_t n), (c, b, n))
