// System libraries that only some workbooks need, loaded the first time one
// of their functions is called instead of at every start: mapping and
// relocating a library costs a start-up a few tenths of a millisecond, which
// is much of what reading a small .xls costs.
//
// A source names its library once (a TOnDemandLibrary) and defines each
// function it forwards with PC_ON_DEMAND: the definition takes its signature
// from the library's own header (a mismatch does not compile) and resolves
// the real function once.
#pragma once

#include <atomic>

class TOnDemandLibrary {
 public:
  // prefix and kind make the messages: "<prefix>: the system's <kind>
  // library (<soname>) is missing", "<prefix>: <soname> lacks <name>".
  constexpr TOnDemandLibrary(const char* soname, const char* prefix, const char* kind)
      : soname_(soname), prefix_(prefix), kind_(kind) {}
  // The function name, the library loaded at the first call; raises
  // EXLSError with the messages above.
  void* Symbol(const char* name) const;

 private:
  const char* soname_;
  const char* prefix_;
  const char* kind_;
  mutable std::atomic<void*> handle_{nullptr};
};

#define PC_ON_DEMAND(library, ret, name, params, args)                                    \
  extern "C" ret name params {                                                           \
    static const auto fn = reinterpret_cast<decltype(&::name)>((library).Symbol(#name)); \
    return fn args;                                                                      \
  }
