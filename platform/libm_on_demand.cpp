// The two functions of the C math library that the C++ runtime linked into
// the program calls (decimal numbers read with std::from_chars keep to
// round-to-nearest around the conversion), resolved the first time one is
// called: the program needs the library for nothing else, and a start then
// maps and relocates it for nothing.
#include <fenv.h>

#include <cstdlib>

#include "platform/on_demand.h"

namespace {

constinit const TOnDemandLibrary kLibm("libm.so.6", "Cannot read the file", "mathematics");

// The C library declares these without exceptions: a library that cannot be
// loaded (the C library's own) ends the program as a missing one at start
// would.
template <class Fn>
Fn Resolve(const char* name) noexcept {
  try {
    return reinterpret_cast<Fn>(kLibm.Symbol(name));
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int fegetround() noexcept {
  static const auto fn = Resolve<decltype(&::fegetround)>("fegetround");
  return fn();
}

extern "C" int fesetround(int mode) noexcept {
  static const auto fn = Resolve<decltype(&::fesetround)>("fesetround");
  return fn(mode);
}
