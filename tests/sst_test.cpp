#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "workbook/crc32.h"

#include "workbook/fonts.h"
#include "workbook/sst.h"
#include "workbook/unicode.h"

namespace {

std::span<const uint8_t> Raw(const char* s, size_t n) { return {reinterpret_cast<const uint8_t*>(s), n}; }

TEST(SharedStrings, EqualStringsAreKeptOnceAndCounted) {
  TSST2 sst;
  PXLSString a = sst.AddString(u"张三");
  PXLSString b = sst.AddString(u"张三");
  PXLSString c = sst.AddString(u"Li Si");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(sst.RefCount(a), 2);
  EXPECT_EQ(sst.TotalCount(), 3);
  EXPECT_EQ(sst.Count(), 2u);
  EXPECT_FALSE(sst.Delete(a));
  EXPECT_EQ(sst.RefCount(a), 1);
  EXPECT_TRUE(sst.Delete(a));
  EXPECT_EQ(sst.Count(), 1u);
  EXPECT_EQ(sst.TotalCount(), 2);
  // The freed entry is reused without disturbing the others.
  PXLSString d = sst.AddString(u"王五");
  EXPECT_EQ(WideToUtf8(sst.GetItem(d)), "王五");
  EXPECT_EQ(WideToUtf8(sst.GetItem(c)), "Li Si");
  EXPECT_EQ(sst.AddString(u"Li Si"), c);
}

TEST(SharedStrings, LongTextsOfEverySize) {
  TSST2 sst;
  std::vector<std::pair<PXLSString, std::u16string>> kept;
  for (size_t n : {8207u, 1u, 40082u, 70000u, 3u, 20000u, 300000u}) {
    std::u16string t(n, static_cast<char16_t>(n % 2 ? u'x' : u'\u4E00'));
    kept.emplace_back(sst.AddString(t), t);
  }
  for (auto& [p, t] : kept) EXPECT_EQ(sst.GetItem(p), t);
}

TEST(SharedStrings, WidthOfNewStrings) {
  TSST2 sst;
  struct TCase {
    std::u16string text;
    bool wide;
  };
  const TCase cases[] = {{u"", false}, {u"abc", false}, {u"\u00E9", false}, {u"\u00FF\u0100", true}, {u"张", true}};
  for (const TCase& c : cases) {
    PXLSString p = sst.AddString(c.text);
    EXPECT_EQ((sst.Options(p) & sstWide) != 0, c.wide) << WideToUtf8(c.text);
    EXPECT_EQ(sst.GetItem(p), c.text);
    EXPECT_EQ(sst.Len(p), c.text.size());
  }
}

TEST(SharedStrings, EightAndSixteenBitFormsStayApart) {
  TSST2 sst;
  // "AB" as 8-bit bytes and U+4241 as one 16-bit character have the same bytes.
  PXLSString narrow = sst.AddRead(Raw("AB", 2), 2, false, {}, {});
  PXLSString wide = sst.AddRead(Raw("AB", 2), 1, true, {}, {});
  EXPECT_NE(narrow, wide);
  EXPECT_EQ(WideToUtf8(sst.GetItem(narrow)), "AB");
  EXPECT_EQ(sst.GetItem(wide), u"\u4241");
  // A 16-bit string whose characters all fit 8 bits keeps its width.
  PXLSString w2 = sst.AddRead(Raw("A\0B\0", 4), 2, true, {}, {});
  EXPECT_NE(w2, narrow);
  EXPECT_EQ(WideToUtf8(sst.GetItem(w2)), "AB");
}

TEST(SharedStrings, TablePositionsOfAFile) {
  TXFonts fonts;
  fonts.SetDefault();
  TSST2 sst(&fonts);
  sst.SetTotalCount(10);
  const TFormatRun runs[] = {{0, 1}, {2, 3}};
  const uint8_t phon[] = {1, 2, 3};
  std::vector<PXLSString> pos;
  pos.push_back(sst.AddRead(Raw("x", 1), 1, false, {}, {}));
  pos.push_back(sst.AddRead(Raw("rich", 4), 4, false, runs, {}));
  pos.push_back(sst.AddRead(Raw("ph", 2), 2, false, {}, phon));
  pos.push_back(sst.AddRead(Raw("x", 1), 1, false, {}, {}));
  pos.push_back(sst.AddRead(Raw("rich", 4), 4, false, {}, {}));
  EXPECT_EQ(sst.TotalCount(), 10);
  ASSERT_EQ(sst.PositionCount(), 5u);
  EXPECT_EQ(sst.GetSST(3), sst.GetSST(0));  // equal entries share one string
  EXPECT_EQ(sst.RefCount(sst.GetSST(0)), 1);
  EXPECT_NE(sst.GetSST(4), sst.GetSST(1));  // runs are part of the comparison
  EXPECT_TRUE(sst.IsFormatted(pos[1]));
  EXPECT_EQ(sst.FormatCount(pos[1]), 2);
  EXPECT_EQ(sst.GetFont(pos[1], 1).Index, 2u);
  EXPECT_EQ(sst.GetFont(pos[1], 1).FontIndex, 3u);
  EXPECT_EQ(fonts[3]->FUsageCount, 1);
  EXPECT_EQ(sst.Options(pos[2]), sstPhonetic);
  EXPECT_EQ(sst.Phonetic(pos[2]).size(), 3u);
  EXPECT_EQ(WideToUtf8(sst.GetItem(pos[2])), "ph");
  try {
    sst.GetFont(pos[0], 0);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "String is not formatted");
  }
  try {
    sst.GetFont(pos[1], 2);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "FormatIndedx out of range");
  }

  EXPECT_EQ(sst.GetItemByIndex(-1), u"");
  EXPECT_EQ(sst.GetItemByIndex(5), u"");
  EXPECT_EQ(WideToUtf8(sst.GetItemByIndex(4)), "rich");
  try {
    sst.GetSST(5);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  // While the positions are held, an unreferenced string stays.
  sst.AddRef(pos[0]);
  EXPECT_FALSE(sst.Delete(pos[0]));
  EXPECT_EQ(WideToUtf8(sst.GetItemByIndex(0)), "x");
  sst.AfterFileRead();
  EXPECT_THROW(sst.GetSST(0), EXLSError);
  EXPECT_EQ(WideToUtf8(sst.GetItem(pos[1])), "rich");
  // A run naming a font beyond the table (some writers leave such runs) is kept.
  const TFormatRun beyond[] = {{0, 9}};
  PXLSString y = sst.AddRead(Raw("y", 1), 1, false, beyond, {});
  EXPECT_EQ(sst.GetFont(y, 0).FontIndex, 9u);
}

TEST(SharedStrings, ExcelXmlStrings) {
  TXFonts fonts;
  fonts.SetDefault();
  TSST2 sst(&fonts);
  sst.BeginXML();
  sst.AddXML(u"a");
  sst.AddXMLUtf8("张三");
  sst.AddXMLUtf8("a");
  const TXMLRun runs[] = {{2, 0}, {3, 2}};
  sst.AddXMLRTF(u"ab cd", runs);
  ASSERT_EQ(sst.PositionCount(), 4u);
  EXPECT_EQ(sst.GetSST(0), sst.GetSST(2));
  EXPECT_EQ(sst.RefCount(sst.GetSST(0)), 1);  // one per merged copy
  EXPECT_EQ(WideToUtf8(sst.GetItemByIndex(1)), "张三");
  EXPECT_EQ(sst.Index(sst.GetSST(1)), 1u);
  EXPECT_EQ(sst.GetFont(sst.GetSST(3), 1).Index, 2u);
  EXPECT_EQ(sst.GetFont(sst.GetSST(3), 1).FontIndex, 2u);
  EXPECT_EQ(sst.TotalCount(), 4);
}

TEST(SharedStrings, ManyStringsStayFindable) {
  TSST2 sst;
  sst.ReservePositions(5000);
  std::vector<PXLSString> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(sst.AddString(Utf8ToWide("s" + std::to_string(i))));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(sst.AddString(Utf8ToWide("s" + std::to_string(i))), ids[i]);
    ASSERT_EQ(sst.RefCount(ids[i]), 2);
  }
  for (int i = 0; i < 20000; i += 2) {
    sst.Delete(ids[i]);
    sst.Delete(ids[i]);
  }
  EXPECT_EQ(sst.Count(), 10000u);
  for (int i = 1; i < 20000; i += 2) ASSERT_EQ(WideToUtf8(sst.GetItem(ids[i])), "s" + std::to_string(i));
  // The index still finds every remaining string and none of the removed ones.
  for (int i = 0; i < 20000; ++i) {
    PXLSString p = sst.AddString(Utf8ToWide("s" + std::to_string(i)));
    if (i % 2) {
      ASSERT_EQ(p, ids[i]);
      ASSERT_EQ(sst.RefCount(p), 3);
    } else {
      ASSERT_EQ(sst.RefCount(p), 1) << i;
    }
  }
  sst.Clear();
  EXPECT_EQ(sst.Count(), 0u);
  EXPECT_EQ(sst.TotalCount(), 0);
}

// A large list gives its index back once read; strings added or removed
// later still meet their equals.
TEST(SharedStrings, IndexGivenBackIsRebuiltOnNextAdd) {
  TSST2 sst;
  sst.BeginXML();
  constexpr int kN = 60000;
  for (int i = 0; i < kN; ++i) sst.AddXMLUtf8("s" + std::to_string(i));
  sst.AddXMLUtf8("s7");
  sst.ReleaseIndex();
  std::vector<PXLSString> ids;
  for (int i = 0; i <= kN; ++i) ids.push_back(sst.GetSST(i));
  EXPECT_EQ(ids[kN], ids[7]);
  sst.AfterFileRead();
  EXPECT_TRUE(sst.Delete(ids[3]));  // removed while no index exists
  EXPECT_EQ(sst.Count(), size_t{kN - 1});
  EXPECT_EQ(sst.AddString(u"s8"), ids[8]);
  EXPECT_EQ(sst.RefCount(ids[8]), 1);
  PXLSString s3 = sst.AddString(u"s3");
  EXPECT_EQ(WideToUtf8(sst.GetItem(s3)), "s3");
  EXPECT_EQ(sst.AddString(u"s3"), s3);
  EXPECT_EQ(sst.Count(), size_t{kN});
  for (int i = 0; i < kN; i += 997) ASSERT_EQ(sst.AddString(Utf8ToWide("s" + std::to_string(i))), i == 3 ? s3 : ids[i]);
}

// Room reserved ahead (before the first string, over a given-back index, or
// less than what is held) changes nothing of what merges with what.
TEST(SharedStrings, ReservedIndexMergesAsGrownOne) {
  for (size_t room : {size_t{0}, size_t{10}, size_t{100000}}) {
    TSST2 sst;
    sst.ReserveIndex(room);
    std::vector<PXLSString> ids;
    for (int i = 0; i < 70000; ++i) ids.push_back(sst.AddString(Utf8ToWide("t" + std::to_string(i))));
    sst.ReleaseIndex();
    sst.ReserveIndex(room);
    for (int i = 0; i < 70000; i += 991) ASSERT_EQ(sst.AddString(Utf8ToWide("t" + std::to_string(i))), ids[i]);
    EXPECT_EQ(sst.Count(), size_t{70000});
  }
}

// Strings merged at the end (cell text read in bulk) end as strings merged
// one by one: equal texts share one entry holding all their references, the
// first one's, or one held before; different texts of the same hash stay
// apart; the index finds them all afterwards.
TEST(SharedStrings, DeferredMergeEndsAsImmediateOne) {
  // Two texts of the same hash: the hash of a text followed by the four
  // bytes of its own hash (least significant first) is 0.
  auto zero_hash = [](std::string t) {
    const uint32_t h = HashBytes(t.data(), t.size());
    for (int k = 0; k < 4; ++k) t += static_cast<char>(h >> (8 * k));
    return t;
  };
  const std::string c1 = zero_hash("alpha"), c2 = zero_hash("omega");
  ASSERT_EQ(HashBytes(c1.data(), c1.size()), HashBytes(c2.data(), c2.size()));
  auto narrow = [](const std::string& t) {
    std::u16string w;
    for (char c : t) w += static_cast<char16_t>(static_cast<unsigned char>(c));
    return w;
  };
  // Many distinct texts (so that several lists and parts are used) and
  // texts over and over, some of them held before.
  std::vector<std::u16string> texts;
  for (int i = 0; i < 60000; ++i) {
    texts.push_back(Utf8ToWide("d" + std::to_string(i * 7919 % 60000)));
    if (i % 3 == 0) texts.push_back(Utf8ToWide("r" + std::to_string(i % 97)));
    if (i % 5000 == 0) texts.push_back(narrow(i % 10000 ? c2 : c1));
    if (i % 4000 == 0) texts.push_back(i % 8000 ? u"张三" : u"held");
    if (i % 7 == 0) texts.push_back(u"d" + std::u16string(1, char16_t(u'0' + i % 10)));
  }
  texts.push_back(u"");
  texts.push_back(u"");
  for (bool many : {false, true}) {
    TSST2 want, got;
    for (TSST2* t : {&want, &got}) {
      t->AddString(u"held");
      t->AddString(u"张三");
    }
    std::vector<PXLSString> ids_want, ids_got;
    const size_t n = many ? texts.size() : 3000;
    got.BeginDeferred(many ? 10 : 400000);  // one list in parts; many lists
    for (size_t i = 0; i < n; ++i) {
      ids_want.push_back(want.AddString(texts[i]));
      ids_got.push_back(got.AddDeferred(texts[i]));
    }
    EXPECT_TRUE(got.ResolveDeferred());
    got.MarkForwarded();
    for (PXLSString& s : ids_got) s = got.Forwarded(s);
    got.EndDeferred();
    ASSERT_EQ(got.Count(), want.Count()) << many;
    EXPECT_EQ(got.TotalCount(), want.TotalCount());
    std::map<PXLSString, PXLSString> same;  // want's id -> got's
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(got.GetItem(ids_got[i]), texts[i]) << i;
      auto [it, fresh] = same.emplace(ids_want[i], ids_got[i]);
      ASSERT_EQ(it->second, ids_got[i]) << i;
      if (fresh) EXPECT_EQ(got.RefCount(ids_got[i]), want.RefCount(ids_want[i])) << i;
    }
    // Different texts, different strings.
    std::set<PXLSString> got_ids;
    for (const auto& [w, g] : same) got_ids.insert(g);
    EXPECT_EQ(got_ids.size(), same.size());
    // Found again by content, the freed entries reused.
    for (size_t i = 0; i < n; i += 101) ASSERT_EQ(got.AddString(texts[i]), ids_got[i]) << i;
    PXLSString fresh_one = got.AddString(u"new");
    EXPECT_EQ(got.GetItem(fresh_one), u"new");
  }
}

// A large shared-strings part merged at its end ends as one merged string
// by string: positions of equal texts name one string (the first one's,
// with its position as index), which counts a reference per merged copy;
// rich text near the end is merged at once after what came before.
TEST(SharedStrings, SharedStringsPartMergedAtItsEnd) {
  TXFonts fonts;
  fonts.SetDefault();
  TSST2 want(&fonts), got(&fonts);
  const TXMLRun runs[] = {{1, 0}, {2, 2}};
  auto add = [&](int i) {
    for (TSST2* t : {&want, &got}) {
      if (i == 69000 || i == 69500) {
        t->AddXMLRTF(u"r" + std::u16string(2, char16_t(u'a' + i % 3)), runs);
      } else if (i % 7 == 0) {
        t->AddXMLRTF(u"p" + std::u16string(1, char16_t(u'0' + i % 10)), {});  // no runs: plain text
      } else if (i % 5 == 0) {
        t->AddXML(u"张" + std::u16string(1, char16_t(u'0' + i % 50)));
      } else {
        t->AddXMLUtf8("s" + std::to_string(i % 61 == 0 ? i % 13 : i));
      }
    }
  };
  for (TSST2* t : {&want, &got}) t->BeginXML();
  got.BeginDeferredXML(70000);
  for (int i = 0; i < 70000; ++i) add(i);
  ASSERT_EQ(got.PositionCount(), want.PositionCount());
  ASSERT_EQ(got.Count(), want.Count());
  EXPECT_EQ(got.TotalCount(), want.TotalCount());
  std::map<PXLSString, PXLSString> same;  // want's string -> got's
  for (size_t p = 0; p < want.PositionCount(); ++p) {
    const PXLSString w = want.GetSST(int64_t(p)), g = got.GetSST(int64_t(p));
    ASSERT_EQ(got.GetItem(g), want.GetItem(w)) << p;
    auto [it, fresh] = same.emplace(w, g);
    ASSERT_EQ(it->second, g) << p;
    if (fresh) {
      EXPECT_EQ(got.Index(g), want.Index(w)) << p;
      EXPECT_EQ(got.RefCount(g), want.RefCount(w)) << p;
      EXPECT_EQ(got.FormatCount(g), want.FormatCount(w)) << p;
    }
  }
  std::set<PXLSString> got_ids;
  for (const auto& [w, g] : same) got_ids.insert(g);
  EXPECT_EQ(got_ids.size(), same.size());
  // Found again by content afterwards.
  for (int64_t p = 0; p < 70000; p += 97) ASSERT_EQ(got.AddString(got.GetItem(got.GetSST(p))), got.GetSST(p)) << p;
}

}  // namespace
