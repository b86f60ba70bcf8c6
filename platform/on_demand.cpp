#include "platform/on_demand.h"

#include <dlfcn.h>

#include <string>

#include "workbook/types.h"

void* OnDemandLibrary(const char* soname, const char* prefix, const char* kind) {
  void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h)
    throw EXLSError(std::string(prefix) + ": the system's " + kind + " library (" + soname + ") is missing");
  return h;
}

void* OnDemandSymbol(void* library, const char* soname, const char* prefix, const char* name) {
  void* p = dlsym(library, name);
  if (!p) throw EXLSError(std::string(prefix) + ": " + soname + " lacks " + name);
  return p;
}
