// The zlib functions the .xlsx reader calls (for a ZIP archive read from
// its local headers), resolved the first time one is called.
#include <zlib.h>

#include "platform/on_demand.h"

namespace {

constexpr char kLib[] = "libz.so.1";
constexpr char kPrefix[] = "Cannot read the file";

void* Zlib(const char* name) {
  static void* const lib = OnDemandLibrary(kLib, kPrefix, "compression");
  return OnDemandSymbol(lib, kLib, kPrefix, name);
}

}  // namespace

PC_ON_DEMAND(Zlib, int, inflateInit2_, (z_streamp s, int w, const char* v, int n), (s, w, v, n))
PC_ON_DEMAND(Zlib, int, inflate, (z_streamp s, int f), (s, f))
PC_ON_DEMAND(Zlib, int, inflateEnd, (z_streamp s), (s))
PC_ON_DEMAND(Zlib, uLong, crc32, (uLong c, const Bytef* b, uInt n), (c, b, n))
