/*
 * Encodes and decodes percent escapes byte by byte, leaving the meaning of the bytes to the
 * caller.
 */
#include "url/encode.h"

#include "url/url.h"

namespace zv::url::detail {

void append_encoded_all(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes)
    append_encoded(out, static_cast<unsigned char>(c), set);
}

bool is_ascii(std::string_view input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  }
  return true;
}

} // namespace zv::url::detail

namespace zv::url {

std::string percent_decode(std::string_view input) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must be there, so "%4" and "%zz" are copied as they stand, while "%41" gives 4 *
    // 16 + 1 = 65, "A". Decoded bytes are not scanned again: "%2541" becomes "%41".
    if (input[i] == '%' && i + 2 < input.size() && hex(input[i + 1]) >= 0 &&
        hex(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(input[i + 1]) * 16 + hex(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

} // namespace zv::url
