#include <string>
#include <vector>

#include "app/cli.h"
#include "platform/platform.h"
#ifdef PC_WINDOW_MODULE
#include <dlfcn.h>

#include <cstdio>

namespace {

// The window and its toolkit live in a module beside the executable, loaded
// only when the window opens: a command-line run does not pay for loading
// and relocating the toolkit's libraries.
int RunWindowModule(int argc, char** argv) {
  std::string exe = platform::ExecutablePath();
  if (exe.empty()) exe = argv[0];
  size_t slash = exe.rfind('/');
  std::string path = (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" PC_WINDOW_MODULE;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "Cannot load the window: %s\n", dlerror());
    return 2;
  }
  auto run = reinterpret_cast<int (*)(int, char**)>(dlsym(module, "PcRunWindow"));
  if (!run) {
    std::fprintf(stderr, "Cannot load the window: %s\n", dlerror());
    return 2;
  }
  return run(argc, argv);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  platform::TuneHeap();
  platform::PrepareStandardStreams();
  std::vector<std::string> args = platform::Arguments(argc, argv);
#ifdef PC_WINDOW_MODULE
  if (args.empty()) return RunWindowModule(argc, argv);
#endif
  return RunCommandLine(args);
}
