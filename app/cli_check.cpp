#include <cstdio>

#include "app/cli.h"

int CmdCheck(const std::vector<std::string>&) {
  std::fputs("check: not built yet\n", stderr);
  return 2;
}
