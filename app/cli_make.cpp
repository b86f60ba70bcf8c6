#include <cstdio>

#include "app/cli.h"

int CmdMake(const std::vector<std::string>&) {
  std::fputs("make: not built yet\n", stderr);
  return 2;
}
