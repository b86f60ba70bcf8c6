#include "app/window/run_window.h"

#include <cstdio>

int RunWindow(int, char**) {
  std::fputs("The window is not built yet; use: personnel-checker check FILE...\n", stderr);
  return 2;
}
