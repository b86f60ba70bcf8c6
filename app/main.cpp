#include <string>
#include <vector>

#include "app/cli.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "app/window_program.h"
#endif
#ifdef PC_WINDOW_MODULE
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The window and its toolkit live in a module loaded only when the window
// opens: a command-line run does not pay for loading and relocating the
// toolkit's libraries. The module sits beside the executable in the build
// folder and in a portable copy, and in the private library folder of an
// installed copy.
int RunWindowModule(int argc, char** argv) {
  std::string exe = platform::ExecutablePath();
  if (exe.empty()) exe = argv[0];
  size_t slash = exe.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  std::string path = dir + "/" PC_WINDOW_MODULE;
  if (access(path.c_str(), F_OK) != 0) path = dir + "/" PC_WINDOW_MODULE_DIR "/" PC_WINDOW_MODULE;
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
  if (args.empty() || args[0] == "window") return RunWindowModule(argc, argv);
#endif
#ifdef _WIN32
  if (!args.empty() && args[0] == "window") return StartWindowProgram();
#endif
  return RunCommandLine(args);
}
