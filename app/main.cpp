#include <string>
#include <vector>

#include "app/cli.h"
#ifdef PC_HAVE_GUI
#include "app/window/run_window.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef PC_HAVE_GUI
  if (args.empty()) return RunWindow(argc, argv);
#endif
  return RunCommandLine(args);
}
