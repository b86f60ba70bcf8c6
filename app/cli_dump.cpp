#include <cstdio>

#include "app/cli.h"

int CmdDump(const std::vector<std::string>&) {
  std::fputs("dump: not built yet\n", stderr);
  return 2;
}
