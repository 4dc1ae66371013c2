/*
 * Reads IPv4 and IPv6 addresses from text and writes them back, using free functions that share no
 * state. ends_in_number and parse_ipv4 both rely on parse_ipv4_number, so a last label in hex or
 * octal is recognised by the same rules that later parse it. The IPv6 parser has its own stricter
 * decimal reader for an embedded IPv4 tail and borrows only digit_value. The parsers report
 * failure as nullopt and return an address only after consuming the whole input.
 */
#include <cstddef>

#include "url/host.h"

namespace zv::url::detail {
namespace {

// Any value above this is out of range for every use below, so parsed numbers
// saturate here instead of overflowing on long digit strings.
constexpr std::uint64_t SATURATED = std::uint64_t{1} << 40;

// Returns -1 both for characters that are no digit at all and for digits too large for the radix:
// '8' fails with radix 8, 'a' with radix 10.
int digit_value(char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  return v < radix ? v : -1;
}

// The Standard's IPv4 number parser: decimal, "0x" hex or leading-zero octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty())
    return std::nullopt;
  int radix = 10;
  // A lone "0" stays decimal because both prefixes need a second character. A bare "0x" leaves
  // nothing to read, so the loop below is skipped and the value is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int d = digit_value(c, radix);
    if (d < 0)
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Clamping after each digit keeps the next product at or below 2^40 * 16 + 15, far inside 64
    // bits. The remaining characters are still checked, so a bad digit late in a long number
    // fails.
    if (value > SATURATED)
      value = SATURATED;
  }
  return value;
}

} // namespace

bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    if (domain.size() == 1)
      return false;
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty())
    return false;
  // The digit test catches labels the number parser refuses: "09" is invalid octal, yet it must
  // still count as a number here.
  bool all_digits = true;
  for (char c : last)
    all_digits = all_digits && c >= '0' && c <= '9';
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1)
    input.remove_suffix(1);
  std::uint64_t numbers[4] = {};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Checked before the store, so a fifth part is refused instead of being written past
    // numbers[3].
    if (count == 4)
      return std::nullopt;
    auto number = parse_ipv4_number(part);
    if (!number)
      return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255)
      return std::nullopt;
  }
  // The last part fills all the bytes the earlier parts leave free. For "1.2.3" count is 3, so the
  // limit is 2^16 and the sum is 3 + (1 << 24) + (2 << 16) = 16908291, which is 1.2.0.3.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit)
    return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i)
    address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  // piece is the index of the next piece to fill. compress is the index just after the "::", or -1
  // while none has been seen; a second "::" is refused.
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&input](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':')
      return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8)
      return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1)
        return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && digit_value(static_cast<char>(at(p)), 16) >= 0) {
      value = value * 16 + static_cast<unsigned>(digit_value(static_cast<char>(at(p)), 16));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0)
        return std::nullopt;
      // These digits were consumed as hex, so go back and read them again as decimal. Two pieces
      // must still be free, hence the limit of 6 on the index.
      p -= static_cast<std::size_t>(length);
      if (piece > 6)
        return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9')
          return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          // -1 means no digit yet, which lets a single 0 through while "01" is refused.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255)
            return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: "1.2" gives 0 * 256 + 1, then 1 * 256 + 2 = 0x0102.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
          ++piece;
      }
      if (numbers_seen != 4)
        return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1)
        return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces after the "::" to the end, leaving zeros in the gap. "1::2" arrives as
    // 1,0,2 with piece 3 and compress 2, so one swap exchanges indexes 2 and 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0)
      out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison below
  // keeps the first of equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0)
      ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char HEX_LOWER[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one ':' is already written, so a second completes the "::". Only a
      // run at the start needs both.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last nibble is always written so that a zero piece
      // prints as "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(HEX_LOWER[nibble]);
        started = true;
      }
    }
    if (i != 7)
      out.push_back(':');
  }
  out.push_back(']');
  return out;
}

} // namespace zv::url::detail
