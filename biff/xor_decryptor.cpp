#include "biff/xor_decryptor.h"

#include <string>

namespace {

constexpr uint8_t kPadArray[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                   0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
constexpr uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                       0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
// Seven entries per character, matched from the end: a three-character password uses entries 104
// down to 84.
constexpr uint16_t kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};

// The password as the single bytes the obfuscation works on: the low byte of
// each character, or its high byte when the low one is zero; at most 15.
std::string PasswordBytes(std::u16string_view password) {
  std::string out;
  // The cap at 15 keeps the table indexes below in range. U+4E00 has a zero low byte and gives
  // 0x4E.
  for (char16_t c : password.substr(0, 15)) {
    const uint8_t lo = static_cast<uint8_t>(c & 0xFF);
    out.push_back(static_cast<char>(lo ? lo : static_cast<uint8_t>(c >> 8)));
  }
  return out;
}

uint8_t Ror1(uint8_t b) { return static_cast<uint8_t>((b >> 1) | (b << 7)); }
uint8_t XorRor(uint8_t a, uint8_t b) { return Ror1(static_cast<uint8_t>(a ^ b)); }

}  // namespace

uint16_t TXORDecryptor::Key(std::u16string_view password) {
  const std::string pw = PasswordBytes(password);
  if (pw.empty()) return 0;
  uint16_t key = kInitialCode[pw.size() - 1];
  int element = 0x68;
  for (size_t i = pw.size(); i-- > 0;) {
    uint8_t c = static_cast<uint8_t>(pw[i]);
    // Tests bits 6 to 0; bit 7 never affects the key. The element steps down for clear bits too,
    // so each character keeps its own seven entries.
    for (int bit = 0; bit < 7; ++bit) {
      if (c & 0x40) key ^= kXorMatrix[element];
      c = static_cast<uint8_t>(c << 1);
      --element;
    }
  }
  return key;
}

uint16_t TXORDecryptor::Verifier(std::u16string_view password) {
  const std::string pw = PasswordBytes(password);
  uint16_t v = 0;
  std::string bytes;
  bytes.push_back(static_cast<char>(pw.size()));
  bytes += pw;
  for (size_t i = bytes.size(); i-- > 0;) {
    // Rotates within 15 bits, bit 14 returning as bit 0. For "a", v becomes 0x61, then 0xC2 ^ 1 =
    // 0xC3, and the result is 0xCE88.
    const uint16_t high = (v & 0x4000) ? 1 : 0;
    v = static_cast<uint16_t>(((v << 1) & 0x7FFF) | high);
    v ^= static_cast<uint8_t>(bytes[i]);
  }
  return static_cast<uint16_t>(v ^ 0xCE4B);
}

std::array<uint8_t, 16> TXORDecryptor::XorArray(std::u16string_view password) {
  const std::string pw = PasswordBytes(password);
  const uint16_t key = Key(password);
  const uint8_t hi = static_cast<uint8_t>(key >> 8), lo = static_cast<uint8_t>(key & 0xFF);
  std::array<uint8_t, 16> a{};
  size_t index = pw.size();
  // Odd slots take the high key byte, even slots the low one. With three characters, slot 3 gets
  // the first pad byte and slot 2 the last character, leaving whole pairs for the loop.
  if (index % 2 == 1) {
    a[index] = XorRor(kPadArray[0], hi);
    --index;
    a[index] = XorRor(static_cast<uint8_t>(pw.back()), lo);
  }
  while (index > 0) {
    --index;
    a[index] = XorRor(static_cast<uint8_t>(pw[index]), hi);
    --index;
    a[index] = XorRor(static_cast<uint8_t>(pw[index]), lo);
  }
  index = 15;
  // Three characters leave pads 12 to 1 for slots 15 to 4.
  int pad = 15 - static_cast<int>(pw.size());
  while (pad > 0) {
    a[index] = XorRor(kPadArray[pad], hi);
    --index;
    --pad;
    a[index] = XorRor(kPadArray[pad], lo);
    --index;
    --pad;
  }
  return a;
}

std::unique_ptr<TXORDecryptor> TXORDecryptor::Create(uint16_t key, uint16_t verifier, std::u16string_view password) {
  if (password.empty() || Key(password) != key || Verifier(password) != verifier) return nullptr;
  auto d = std::make_unique<TXORDecryptor>();
  d->array_ = XorArray(password);
  return d;
}

void TXORDecryptor::DecryptRecords(std::vector<uint8_t>& stream, size_t from) const {
  ForEachEncryptedRange(stream, from, [&](size_t b, size_t e, uint16_t len) {
    // The array index runs by stream position, offset by the record's length.
    for (size_t p = b; p < e; ++p) {
      // The position counts from the start of the stream, headers included, so the stream must be
      // passed whole: position 20 with length 8 uses slot 12. A second pass would garble the
      // bytes.
      const uint8_t v = static_cast<uint8_t>(stream[p] ^ array_[(p + len) % 16]);
      stream[p] = static_cast<uint8_t>((v >> 5) | (v << 3));
    }
  });
}
