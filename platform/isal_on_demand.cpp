// The ISA-L functions the .xlsx reader calls for the large parts it
// inflates piece by piece, resolved the first time one is called: reading a
// .xls never loads the library.
#include <isa-l/igzip_lib.h>

#include "platform/on_demand.h"

namespace {

constinit const TOnDemandLibrary kIsal("libisal.so.2", "Cannot read the file", "compression");

}  // namespace

PC_ON_DEMAND(kIsal, void, isal_inflate_init, (inflate_state* s), (s))
PC_ON_DEMAND(kIsal, int, isal_inflate, (inflate_state* s), (s))
