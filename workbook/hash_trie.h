// A 256-way trie keyed by a 32-bit hash that keeps equal items once. At depth
// d an item's slot is the low byte of its hash rotated right by 8 x d bits. A
// slot is empty, a bucket of at most kBucketSize items (newest first) or a
// child node; a ninth item in a bucket turns it into a child node into which
// all nine are inserted again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class T>
class THashTrie {
 public:
  static constexpr size_t kBucketSize = 8;

  // Hash and Equal are callables: uint32_t(const T*) and bool(const T*, const T*).
  using HashFn = std::function<uint32_t(const T*)>;
  using EqualFn = std::function<bool(const T*, const T*)>;

  THashTrie(HashFn hash, EqualFn equal) : hash_(std::move(hash)), equal_(std::move(equal)) {}

  // The equal item already held, or nullptr.
  T* Find(const T* item) const { return Find(item, hash_(item)); }
  T* Find(const T* item, uint32_t hash) const {
    const TNode* node = &root_;
    for (int depth = 0;; ++depth) {
      const TSlot& s = node->slots[SlotOf(hash, depth)];
      if (s.child) {
        node = s.child.get();
        continue;
      }
      for (T* it : s.bucket)
        if (equal_(it, item)) return it;
      return nullptr;
    }
  }

  // Adds the item unless an equal one is held; returns the item kept.
  T* Add(T* item) {
    uint32_t h = hash_(item);
    if (T* found = Find(item, h)) return found;
    Insert(&root_, item, h, 0);
    ++count_;
    return item;
  }

  // Removes this very item; true when it was held.
  bool Remove(const T* item) {
    uint32_t h = hash_(item);
    if (RemoveFrom(&root_, item, h, 0)) {
      --count_;
      return true;
    }
    return false;
  }

  void Clear() {
    root_ = TNode();
    count_ = 0;
  }
  size_t Count() const { return count_; }

  // Visits items: slots 0..255 in order, depth first, each bucket from its front.
  void Traverse(const std::function<bool(T*)>& visit) const { TraverseNode(&root_, visit); }

  // Depth of the node holding the item (0 = root), -1 when absent. For tests.
  int DepthOf(const T* item) const {
    uint32_t h = hash_(item);
    const TNode* node = &root_;
    for (int depth = 0; depth < 4; ++depth) {
      const TSlot& s = node->slots[SlotOf(h, depth)];
      if (s.child) {
        node = s.child.get();
        continue;
      }
      for (T* it : s.bucket)
        if (it == item) return depth;
      return -1;
    }
    return -1;
  }

 private:
  struct TNode;
  struct TSlot {
    std::vector<T*> bucket;
    std::unique_ptr<TNode> child;
  };
  struct TNode {
    std::array<TSlot, 256> slots;
    size_t items = 0;
  };

  static unsigned SlotOf(uint32_t hash, int depth) {
    unsigned r = 8u * static_cast<unsigned>(depth & 3);
    uint32_t rot = r ? (hash >> r) | (hash << (32 - r)) : hash;
    return rot & 0xFF;
  }

  void Insert(TNode* node, T* item, uint32_t h, int depth) {
    ++node->items;
    TSlot& s = node->slots[SlotOf(h, depth)];
    if (s.child) return Insert(s.child.get(), item, h, depth + 1);
    // Below depth 3 every byte of the hash is used up: buckets just grow.
    if (s.bucket.size() < kBucketSize || depth >= 3) {
      s.bucket.insert(s.bucket.begin(), item);
      return;
    }
    auto child = std::make_unique<TNode>();
    std::vector<T*> old = std::move(s.bucket);
    s.bucket.clear();
    for (auto it = old.rbegin(); it != old.rend(); ++it) Insert(child.get(), *it, hash_(*it), depth + 1);
    Insert(child.get(), item, h, depth + 1);
    s.child = std::move(child);
  }

  bool RemoveFrom(TNode* node, const T* item, uint32_t h, int depth) {
    TSlot& s = node->slots[SlotOf(h, depth)];
    bool removed = false;
    if (s.child) {
      removed = RemoveFrom(s.child.get(), item, h, depth + 1);
      if (removed && s.child->items == 0) s.child.reset();
    } else {
      for (auto it = s.bucket.begin(); it != s.bucket.end(); ++it)
        if (*it == item) {
          s.bucket.erase(it);
          removed = true;
          break;
        }
    }
    if (removed) --node->items;
    return removed;
  }

  static bool TraverseNode(const TNode* node, const std::function<bool(T*)>& visit) {
    for (const TSlot& s : node->slots) {
      if (s.child) {
        if (!TraverseNode(s.child.get(), visit)) return false;
      } else {
        for (T* it : s.bucket)
          if (!visit(it)) return false;
      }
    }
    return true;
  }

  HashFn hash_;
  EqualFn equal_;
  TNode root_;
  size_t count_ = 0;
};
