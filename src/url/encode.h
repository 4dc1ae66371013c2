#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zv::url::detail {

// The Standard's percent-encode sets, each one a superset of the one before
// it except the special-query set, which only adds the apostrophe to the
// query set.
enum class EncodeSet {
  C0_CONTROL,
  FRAGMENT,
  QUERY,
  SPECIAL_QUERY,
  PATH,
  USERINFO,
  COMPONENT,
};

// True when the byte must be written as "%XX" in the given set. Every byte
// above 0x7E is in every set, so encoding the bytes of well-formed UTF-8 one
// by one is the same as encoding its code points.
inline bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the byte to out, percent-encoded (upper-case hex) when it is in set.
inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

void append_encoded_all(std::string& out, std::string_view bytes, EncodeSet set);

// Fast check used to skip the rewrite above for the common case.
bool is_ascii(std::string_view input);

constexpr std::size_t SET_COUNT = 7;

// One 256-entry table per set, built at compile time from the Standard's
// definitions so that the hot loops of the parser are one lookup per byte.
constexpr std::array<std::array<bool, 256>, SET_COUNT> build_tables() {
  std::array<std::array<bool, 256>, SET_COUNT> t{};
  auto mark = [&t](std::size_t from_set, std::string_view chars) {
    for (std::size_t s = from_set; s < SET_COUNT; ++s) {
      for (char c : chars)
        t[s][static_cast<unsigned char>(c)] = true;
    }
  };
  for (std::size_t s = 0; s < SET_COUNT; ++s) {
    for (int b = 0; b < 256; ++b)
      t[s][b] = b < 0x20 || b > 0x7E;
  }
  const auto fragment = static_cast<std::size_t>(EncodeSet::FRAGMENT);
  const auto query = static_cast<std::size_t>(EncodeSet::QUERY);
  const auto special_query = static_cast<std::size_t>(EncodeSet::SPECIAL_QUERY);
  const auto path = static_cast<std::size_t>(EncodeSet::PATH);
  const auto userinfo = static_cast<std::size_t>(EncodeSet::USERINFO);
  const auto component = static_cast<std::size_t>(EncodeSet::COMPONENT);
  // The fragment set has the backquote and the query sets do not, so the
  // chain is not strictly nested there; it is marked on the sets that have it.
  for (std::size_t s : {fragment, path, userinfo, component})
    t[s]['`'] = true;
  mark(fragment, " \"<>");
  mark(query, "#");
  t[special_query]['\''] = true;
  mark(path, "?^{}");
  mark(userinfo, "/:;=@[\\]|");
  mark(component, "$%&+,");
  return t;
}

inline constexpr auto ENCODE_TABLES = build_tables();

inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  return ENCODE_TABLES[static_cast<std::size_t>(set)][byte];
}

inline constexpr char HEX_UPPER[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set)) {
    out.push_back('%');
    out.push_back(HEX_UPPER[byte >> 4]);
    out.push_back(HEX_UPPER[byte & 0xF]);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

} // namespace zv::url::detail
