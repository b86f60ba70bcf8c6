// System libraries that only some workbooks need, loaded the first time one
// of their functions is called instead of at every start: mapping and
// relocating a library costs a start-up a few tenths of a millisecond, which
// is much of what reading a small .xls costs.
//
// A source defines each function it forwards with PC_ON_DEMAND: the
// definition takes its signature from the library's own header (a mismatch
// does not compile) and resolves the real function once.
#pragma once

// The library's handle, loaded at the first call (later calls give the
// same). Raises EXLSError "<prefix>: the system's <kind> library (<soname>)
// is missing" when it cannot be loaded.
void* OnDemandLibrary(const char* soname, const char* prefix, const char* kind);
// The function name of a library loaded by OnDemandLibrary; raises
// "<prefix>: <soname> lacks <name>" when it has none.
void* OnDemandSymbol(void* library, const char* soname, const char* prefix, const char* name);

// resolve: a function taking a symbol name and returning its address.
#define PC_ON_DEMAND(resolve, ret, name, params, args)                           \
  extern "C" ret name params {                                                  \
    static const auto fn = reinterpret_cast<decltype(&::name)>(resolve(#name)); \
    return fn args;                                                             \
  }
