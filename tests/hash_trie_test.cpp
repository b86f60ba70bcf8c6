#include <gtest/gtest.h>

#include <vector>

#include "platform/deflate.h"
#include "workbook/crc32.h"
#include "workbook/fonts.h"
#include "workbook/hash_trie.h"
#include "workbook/unicode.h"

namespace {

struct TItem {
  uint32_t hash;
  int id;
};

THashTrie<TItem> MakeTrie() {
  return THashTrie<TItem>([](const TItem* i) { return i->hash; },
                          [](const TItem* a, const TItem* b) { return a->id == b->id; });
}

TEST(HashTrie, NinthItemInABucketSplitsIt) {
  auto trie = MakeTrie();
  // Nine items whose hashes share the low byte land in one root slot.
  std::vector<TItem> items;
  for (int i = 0; i < 9; ++i) items.push_back({0x42u | (static_cast<uint32_t>(i) << 8), i});
  for (int i = 0; i < 8; ++i) EXPECT_EQ(trie.Add(&items[i]), &items[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(trie.DepthOf(&items[i]), 0);
  trie.Add(&items[8]);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(trie.DepthOf(&items[i]), 1) << i;
    EXPECT_EQ(trie.Find(&items[i]), &items[i]);
  }
  EXPECT_EQ(trie.Count(), 9u);
  // An equal item is not added again.
  TItem dup{items[3].hash, 3};
  EXPECT_EQ(trie.Add(&dup), &items[3]);
  EXPECT_EQ(trie.Count(), 9u);
  // Removing empties the child node, and the slot takes a bucket again.
  for (auto& it : items) EXPECT_TRUE(trie.Remove(&it));
  EXPECT_EQ(trie.Count(), 0u);
  TItem again{0x42, 100};
  trie.Add(&again);
  EXPECT_EQ(trie.DepthOf(&again), 0);
}

TEST(HashTrie, FullHashCollisionsKeepAllItems) {
  auto trie = MakeTrie();
  std::vector<TItem> items;
  for (int i = 0; i < 20; ++i) items.push_back({0xDEADBEEF, i});
  for (auto& it : items) trie.Add(&it);
  for (auto& it : items) EXPECT_EQ(trie.Find(&it), &it);
  int visited = 0;
  trie.Traverse([&](TItem*) { return ++visited < 100; });
  EXPECT_EQ(visited, 20);
}

TEST(HashTrie, HashIsRawCrc32Register) {
  // CRC-32 of "123456789" is CBF43926 after the final inversion.
  EXPECT_EQ(HashBytes("123456789", 9), ~0xCBF43926u);
  EXPECT_EQ(HashUpdate(HashBytes("1234", 4), "56789", 5), HashBytes("123456789", 9));
  // Short inputs are hashed here, long ones by the library: both agree at
  // every length and alignment, from any register value.
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + (i >> 3));
  for (size_t at : {size_t(0), size_t(3)})
    for (size_t n = 0; n <= 200; ++n) {
      const uint32_t start = 0x12345678u + uint32_t(n);
      EXPECT_EQ(HashUpdate(start, bytes.data() + at, n), n ? ~Crc32(~start, bytes.data() + at, n) : start) << n;
    }
}

TEST(Fonts, HashFindAndEqual) {
  TXFonts fonts;
  fonts.SetDefault();
  TXFontEx12* f = fonts.AddEx12();
  f->FName = u"宋体";
  f->FD.FSize = 240;
  f->FDEx12.ColorEx12.ColorType = exctTheme;
  f->FDEx12.ColorEx12.Value = 1;
  TXFontEx12 probe;
  probe.Assign(*f);
  EXPECT_EQ(fonts.HashFind(probe), f);
  probe.FDEx12.ColorEx12.Value = 2;
  EXPECT_EQ(fonts.HashFind(probe), nullptr);
  TXFont plain;
  EXPECT_EQ(fonts.FindIndex(plain), 0);
  plain.FName = u"ARIAL";
  EXPECT_EQ(fonts.FindIndex(plain), 0);  // Equal ignores case
  fonts.GetFont(0)->FUnique = true;
  EXPECT_EQ(fonts.FindIndex(plain), 1);
  EXPECT_THROW(fonts.GetFont(6), EXLSError);
}

}  // namespace
