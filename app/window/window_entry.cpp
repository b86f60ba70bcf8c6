// Entry point of the window module. The executable loads this module only
// when it opens the window, so the command line starts without loading the
// toolkit's libraries.
#include "app/window/run_window.h"

extern "C" __attribute__((visibility("default"))) int PcRunWindow(int argc, char** argv) {
  return RunWindow(argc, argv);
}
