/*
 * Keeps the first place of a value in one of two maps per column, keyed by code and length or by
 * text. Add and Find pick the map with the same CodeOf test, so a value is looked up where it was
 * stored.
 */
#include "app/cross_file_values.h"

#include "app/seen_values.h"

const TCrossFileValues::TPlace* TCrossFileValues::Find(int column, std::u16string_view key) const {
  if (key.empty() || column < 0 || column > 1) return nullptr;
  uint64_t code;
  if (TSeenValues::CodeOf(key, code)) {
    auto it = coded_[column].find(TCodeKey{code, uint32_t(key.size())});
    return it == coded_[column].end() ? nullptr : &it->second;
  }
  auto it = texts_[column].find(WideString(key));
  return it == texts_[column].end() ? nullptr : &it->second;
}

void TCrossFileValues::Add(int column, std::u16string_view key, uint32_t row) {
  if (key.empty() || column < 0 || column > 1) return;
  const TPlace place{file_, row};
  uint64_t code;
  // try_emplace leaves an existing entry alone, so the first place stays.
  if (TSeenValues::CodeOf(key, code))
    coded_[column].try_emplace(TCodeKey{code, uint32_t(key.size())}, place);
  else
    texts_[column].try_emplace(WideString(key), place);
}

void TCrossFileValues::Clear() {
  for (int c = 0; c < 2; ++c) {
    coded_[c].clear();
    texts_[c].clear();
  }
  file_ = 0;
}
