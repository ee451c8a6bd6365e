/*
 * Converts between raw bytes and base64 text. Both directions gather up to 24 bits in one unsigned
 * value: the encoder cuts three bytes into four 6-bit digits, the decoder joins four digits into
 * three bytes. The decoder's lookup table is computed at compile time from the encoder's alphabet,
 * so the two cannot disagree.
 */
#include "core/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in the alphabet, -1 for bytes outside it.
constexpr std::array<signed char, 256> MakeValues() {
  std::array<signed char, 256> v{};
  // The array starts out zeroed, and 0 is the value of 'A', so each entry must become -1 before
  // the alphabet is filled in.
  for (auto& e : v) e = -1;
  for (int i = 0; i < 64; i++) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return v;
}
constexpr std::array<signed char, 256> kValues = MakeValues();

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Without the casts, a byte from 0x80 up could be negative and spread its sign bits over its
    // neighbours.
    unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One leftover byte 'M' (0x4d) gives digits 19 and 16, so "TQ==".
  if (size_t rest = data.size() - i) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* out, size_t max) {
  out->clear();
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') pad++;
  // "TQ==" decodes to 4 / 4 * 3 - 2 = 1 byte. Testing the length first keeps the subtraction from
  // wrapping.
  if ((text.size() % 4) != 0 || text.size() / 4 * 3 - pad > max) return false;
  out->reserve(text.size() / 4 * 3);
  unsigned v = 0;
  const size_t n = text.size() - pad;
  for (size_t i = 0; i < n; i++) {
    // '=' is not in the table, so one that stands before the counted padding is refused here.
    int d = kValues[static_cast<unsigned char>(text[i])];
    if (d < 0) {
      out->clear();
      return false;
    }
    v = v << 6 | static_cast<unsigned>(d);
    if (i % 4 == 3) {
      out->push_back(static_cast<char>(v >> 16));
      out->push_back(static_cast<char>(v >> 8));
      out->push_back(static_cast<char>(v));
      v = 0;
    }
  }
  // The bits a padded end leaves over must be zero: otherwise two texts
  // would stand for the same bytes.
  if ((pad == 1 && (v & 3)) || (pad == 2 && (v & 15))) {
    out->clear();
    return false;
  }
  // Three digits leave 18 bits in v, the upper 16 being data; two digits leave 12, the upper 8
  // being data.
  if (pad == 1) {
    out->push_back(static_cast<char>(v >> 10));
    out->push_back(static_cast<char>(v >> 2));
  } else if (pad == 2) {
    out->push_back(static_cast<char>(v >> 4));
  }
  return true;
}
