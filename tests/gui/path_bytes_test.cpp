// File names kept by their bytes: valid UTF-8 reads as text, every other
// byte survives the trip through QString and shows as U+FFFD.
#include <gtest/gtest.h>

#include "app/window/path_bytes.h"

TEST(PathBytes, RoundTripAndShownName) {
  struct Case {
    const char* name;
    std::string bytes;
    QString shown;
    bool lost;
  } cases[] = {
      {"UTF-8", "/数据/人员 𠮷.xlsx", QStringLiteral("/数据/人员 𠮷.xlsx"), false},
      // D4 B1 happens to be valid UTF-8 (U+0531) and reads as that.
      {"GBK 人员名单", "/q/\xC8\xCB\xD4\xB1\xC3\xFB\xB5\xA5.xlsx",
       QStringLiteral("/q/\uFFFD\uFFFD\u0531\uFFFD\uFFFD\uFFFD\uFFFD.xlsx"), true},
      {"overlong slash", "a\xC0\xAF" "b", QStringLiteral("a\uFFFD\uFFFDb"), true},
      {"encoded surrogate", "\xED\xA0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD"), true},
      {"cut sequence at end", "x\xE4\xBD", QStringLiteral("x\uFFFD\uFFFD"), true},
      {"past U+10FFFF", "\xF4\x90\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD"), true},
      {"GBK then UTF-8", "\xBA\xC3好", QStringLiteral("\uFFFD\uFFFD好"), true},
      {"U+FFFD itself", "\xEF\xBF\xBD.xls", QStringLiteral("\uFFFD.xls"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = PathFromBytes(c.bytes);
    EXPECT_EQ(PathBytes(path), c.bytes);
    EXPECT_EQ(ShownPath(path), c.shown);
    EXPECT_EQ(PathLostUtf8(path), c.lost);
  }
  // A character beyond the BMP (a surrogate pair) is text, not kept bytes.
  EXPECT_EQ(PathBytes(QStringLiteral("𠮷")), "𠮷");
  EXPECT_EQ(AbsolutePath(PathFromBytes("/a/./\xC8\xCB/../\xC8\xCB.xls")), PathFromBytes("/a/\xC8\xCB.xls"));
}
