// Base64 through tables of its own, without OpenSSL: a command that only encodes a few bytes
// (a log's identity) does not load libcrypto, which the engine binds on first use; decoding
// checks and decodes in the same pass.
#include "base/base64.h"

#include <array>

namespace orvanel {

std::string base64Encode(std::string_view bytes) {
  std::string text;
  base64Append(text, bytes);
  return text;
}

void base64Append(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  out.resize(start + 4 * ((bytes.size() + 2) / 3));
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* text = out.data() + start;
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, in += 3, text += 4) {
    const unsigned bits = static_cast<unsigned>(in[0]) << 16 | static_cast<unsigned>(in[1]) << 8 | in[2];
    text[0] = kAlphabet[bits >> 18];
    text[1] = kAlphabet[(bits >> 12) & 0x3f];
    text[2] = kAlphabet[(bits >> 6) & 0x3f];
    text[3] = kAlphabet[bits & 0x3f];
  }
  if (left > 0) {
    const unsigned bits = static_cast<unsigned>(in[0]) << 16 | (left == 2 ? static_cast<unsigned>(in[1]) << 8 : 0u);
    text[0] = kAlphabet[bits >> 18];
    text[1] = kAlphabet[(bits >> 12) & 0x3f];
    text[2] = left == 2 ? kAlphabet[(bits >> 6) & 0x3f] : '=';
    text[3] = '=';
  }
}

namespace {

constexpr unsigned char kInvalid = 0xff;

// The six bits of each character of the standard alphabet; kInvalid for every other
// byte, "=" included (padding is taken off before the table is asked).
constexpr std::array<unsigned char, 256> decodingTable() {
  std::array<unsigned char, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
  return table;
}
constexpr std::array<unsigned char, 256> kDecoding = decodingTable();

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  std::optional<std::size_t> length = base64DecodeTo(text, bytes.data());
  if (!length) return std::nullopt;
  bytes.resize(*length);
  return bytes;
}

// One pass: every group of four characters is looked up, checked and written at once. A
// group is read whole before its three bytes are written, which lie before it.
std::optional<std::size_t> base64DecodeTo(std::string_view text, char* dest) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::size_t{0};
  const std::size_t padding =
      text.back() != '=' ? 0 : (text[text.size() - 2] == '=' ? 2 : 1);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* out = reinterpret_cast<unsigned char*>(dest);
  // Whole groups without padding; the last group is finished below.
  const std::size_t groups = text.size() / 4 - 1;
  unsigned invalid = 0;
  for (std::size_t group = 0; group < groups; ++group, in += 4, out += 3) {
    const unsigned a = kDecoding[in[0]], b = kDecoding[in[1]], c = kDecoding[in[2]],
                   d = kDecoding[in[3]];
    invalid |= a | b | c | d;
    const unsigned bits = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
  }
  const unsigned a = kDecoding[in[0]], b = kDecoding[in[1]];
  const unsigned c = padding == 2 ? 0 : kDecoding[in[2]];
  const unsigned d = padding >= 1 ? 0 : kDecoding[in[3]];
  invalid |= a | b | c | d;
  if ((invalid & 0x80) != 0) return std::nullopt;
  // Bits left over beside the padding are dropped.
  const unsigned bits = a << 18 | b << 12 | c << 6 | d;
  out[0] = static_cast<unsigned char>(bits >> 16);
  if (padding < 2) out[1] = static_cast<unsigned char>(bits >> 8);
  if (padding < 1) out[2] = static_cast<unsigned char>(bits);
  return text.size() / 4 * 3 - padding;
}

}  // namespace orvanel
