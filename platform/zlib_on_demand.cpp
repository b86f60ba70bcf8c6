// The zlib functions the .xlsx reader calls (for a ZIP archive read from
// its local headers), resolved the first time one is called.
#include <zlib.h>

#include "platform/on_demand.h"

namespace {

constinit const TOnDemandLibrary kZlib("libz.so.1", "Cannot read the file", "compression");

}  // namespace

PC_ON_DEMAND(kZlib, int, inflateInit2_, (z_streamp s, int w, const char* v, int n), (s, w, v, n))
PC_ON_DEMAND(kZlib, int, inflate, (z_streamp s, int f), (s, f))
PC_ON_DEMAND(kZlib, int, inflateEnd, (z_streamp s), (s))
PC_ON_DEMAND(kZlib, uLong, crc32, (uLong c, const Bytef* b, uInt n), (c, b, n))
