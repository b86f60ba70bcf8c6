// The parts of the cipher and hash layer that are the same on every system;
// each system's library is wrapped in platform/crypto_*.cpp.
#include "workbook/crypto.h"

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
