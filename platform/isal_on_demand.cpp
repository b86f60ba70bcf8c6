// The ISA-L functions the .xlsx reader calls for the large parts it
// inflates piece by piece, resolved the first time one is called: reading a
// .xls never loads the library.
#include <isa-l/igzip_lib.h>

#include "platform/on_demand.h"

namespace {

constexpr char kLib[] = "libisal.so.2";
constexpr char kPrefix[] = "Cannot read the file";

void* Isal(const char* name) {
  static void* const lib = OnDemandLibrary(kLib, kPrefix, "compression");
  return OnDemandSymbol(lib, kLib, kPrefix, name);
}

}  // namespace

PC_ON_DEMAND(Isal, void, isal_inflate_init, (inflate_state* s), (s))
PC_ON_DEMAND(Isal, int, isal_inflate, (inflate_state* s), (s))
