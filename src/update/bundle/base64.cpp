#include "update/bundle/base64.h"

#include <array>

namespace zv::update {
namespace {

constexpr int INVALID = -1;

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t)
    v = INVALID;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}

constexpr std::array<int, 256> TABLE = make_table();

// Every error text of the decoder is written here and nowhere else.
Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return make_error("Invalid symbol " + std::to_string(byte) + ", offset " +
                    std::to_string(offset) + ".");
}
Error invalid_length(std::size_t symbols) {
  return make_error("Invalid input length: " + std::to_string(symbols));
}
Error invalid_last_symbol(unsigned char byte, std::size_t offset) {
  return make_error("Invalid last symbol " + std::to_string(byte) + ", offset " +
                    std::to_string(offset) + ".");
}
Error invalid_padding() {
  return make_error("Invalid padding");
}

} // namespace

Result<std::string> base64_decode(std::string_view text) {
  // Symbols end at the first '='; everything after it must be padding too.
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      if (symbols == text.size())
        symbols = i;
      continue;
    }
    if (symbols != text.size())
      return invalid_symbol('=', symbols);
    if (TABLE[c] == INVALID)
      return invalid_symbol(c, i);
  }
  if (symbols % 4 == 1)
    return invalid_length(symbols);
  std::size_t padding = text.size() - symbols;
  if (padding != (4 - symbols % 4) % 4)
    return invalid_padding();

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(TABLE[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Bits left over in the last symbol must be zero, or two texts would decode
  // to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    return invalid_last_symbol(static_cast<unsigned char>(text[symbols - 1]), symbols - 1);
  }
  return out;
}

} // namespace zv::update
