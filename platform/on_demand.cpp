#include "platform/on_demand.h"

#include <dlfcn.h>

#include <string>

#include "workbook/types.h"

void* TOnDemandLibrary::Symbol(const char* name) const {
  void* h = handle_.load(std::memory_order_acquire);
  if (!h) {
    // Two threads may both get here: dlopen gives both the same handle.
    h = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!h)
      throw EXLSError(std::string(prefix_) + ": the system's " + kind_ + " library (" + soname_ + ") is missing");
    handle_.store(h, std::memory_order_release);
  }
  void* p = dlsym(h, name);
  if (!p) throw EXLSError(std::string(prefix_) + ": " + soname_ + " lacks " + name);
  return p;
}
