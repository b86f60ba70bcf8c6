#include <gtest/gtest.h>

#include "app/cli.h"

TEST(Cli, ErrorReportAppendsFullStop) {
  EXPECT_EQ(ErrorReportText("File not found"), "File not found.");
  EXPECT_EQ(ErrorReportText("Done."), "Done.");
}

TEST(Cli, EscapeField) {
  EXPECT_EQ(EscapeField("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re");
}
