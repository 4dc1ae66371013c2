#include "util/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at i, or 0 with `bad_end`
// set to the first byte that is not part of the maximal ill-formed subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad_end) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80)
    return 1;
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0)
      lower = 0xA0; // no overlong three-byte forms
    if (lead == 0xED)
      upper = 0x9F; // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0)
      lower = 0x90; // no overlong four-byte forms
    if (lead == 0xF4)
      upper = 0x8F; // nothing above U+10FFFF
  } else {
    bad_end = i + 1;
    return 0;
  }
  // Only the second byte has a narrowed range; later ones are plain
  // continuation bytes. A byte that breaks the sequence is not part of the
  // subpart: it starts the next sequence, as a decoder would reprocess it.
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size())
      break;
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < lower || c > upper)
      break;
    lower = 0x80;
    upper = 0xBF;
  }
  if (j == i + 1 + need)
    return need + 1;
  bad_end = j;
  return 0;
}

// Length of the longest well-formed prefix. Most text is valid and nearly all
// ASCII, so ASCII is skipped eight bytes at a time.
std::size_t valid_prefix(std::string_view s) {
  std::size_t i = 0;
  std::size_t bad_end = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t n = sequence_length(s, i, bad_end);
    if (n == 0)
      break;
    i += n;
  }
  return i;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
  return valid_prefix(bytes) == bytes.size();
}

std::string replace_invalid_utf8(std::string text) {
  const std::string_view s = text;
  std::size_t i = valid_prefix(s);
  if (i == s.size())
    return text;

  std::string out(s.substr(0, i));
  std::size_t bad_end = 0;
  while (i < s.size()) {
    const std::size_t n = sequence_length(s, i, bad_end);
    if (n == 0) {
      out += REPLACEMENT;
      i = bad_end;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

} // namespace zv
