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

std::string to_well_formed_utf8(std::string_view input) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const auto b = static_cast<unsigned char>(input[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0)
        lower = 0xA0;
      if (b == 0xED)
        upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0)
        lower = 0x90;
      if (b == 0xF4)
        upper = 0x8F;
    } else {
      out.append(REPLACEMENT);
      ++i;
      continue;
    }
    // Only the second byte has a narrowed range; later ones are plain
    // continuation bytes. A byte that breaks the sequence is not consumed, so
    // it starts the next sequence as the decoder would reprocess it.
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < input.size()) {
      const auto cb = static_cast<unsigned char>(input[j]);
      if (cb < lower || cb > upper)
        break;
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) {
      out.append(input.substr(i, j - i));
    } else {
      out.append(REPLACEMENT);
    }
    i = j;
  }
  return out;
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
