// The parts of the cipher and hash layer that are the same on every system;
// each system's library is wrapped in platform/crypto_*.cpp.
#include "workbook/crypto.h"

#include <climits>
#include <string>

size_t HashSize(THashAlg alg) {
  switch (alg) {
    case THashAlg::MD5: return 16;
    case THashAlg::SHA1: return 20;
    case THashAlg::SHA256: return 32;
    case THashAlg::SHA384: return 48;
    case THashAlg::SHA512: return 64;
  }
  return 20;
}

// The buffer needs size_ bytes up front, because the pointer overload writes that many without
// knowing its length.
TBytes THasher::Final() {
  TBytes out(size_);
  Final(out.data());
  return out;
}

TBytes THasher::Hash(THashAlg alg, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  THasher h(alg);
  h.Update(a);
  h.Update(b);
  return h.Final();
}

// On false, out may already have been resized, so its content means nothing then. Empty or
// all-whitespace text succeeds with an empty out.
bool DecodeBase64(std::string_view text, TBytes& out) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return false;
    clean.push_back(c);
  }
  if (clean.size() % 4 || clean.size() > INT_MAX) return false;
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  // Sized for full groups of three; the padding is cut off after decoding. "TQ==" has 4 characters
  // and pad 2, so 3 bytes are reserved and 1 remains.
  out.assign(clean.size() / 4 * 3, 0);
  if (clean.empty()) return true;
  if (!DecodeBase64Blocks(clean, out)) return false;
  out.resize(out.size() - pad);
  return true;
}
