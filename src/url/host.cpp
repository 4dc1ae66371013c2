/*
 * Turns the text of a host into its serialized form. Brackets lead to IPv6 whatever the kind of
 * URL, an opaque host is only checked and encoded, and anything else is decoded and converted to
 * an ASCII domain, which may then prove to be an IPv4 address.
 */
#include "url/host.h"

#include "url/encode.h"
#include "url/idna.h"
#include "url/url.h"
#include "util/utf8.h"

namespace zv::url::detail {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
  case 0x00:
  case '\t':
  case '\n':
  case '\r':
  case ' ':
  case '#':
  case '/':
  case ':':
  case '<':
  case '>':
  case '?':
  case '@':
  case '[':
  case '\\':
  case ']':
  case '^':
  case '|':
    return true;
  default:
    return false;
  }
}

// Hosts of non-special URLs are kept as written, apart from percent-encoding
// of controls and non-ASCII bytes; only delimiters are refused.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return make_error("invalid host: forbidden code point");
    }
  }
  std::string out;
  out.reserve(input.size());
  // This set leaves "%" alone, so escapes already in the host are not encoded twice.
  append_encoded_all(out, input, EncodeSet::C0_CONTROL);
  return out;
}

} // namespace

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return make_error("invalid host: unterminated IPv6 address");
    }
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address)
      return make_error("invalid host: bad IPv6 address");
    return serialize_ipv6(*address);
  }
  if (is_opaque)
    return parse_opaque_host(input);
  const std::string decoded = percent_decode(input);
  // Decoding can produce bytes that are not valid UTF-8, so these are replaced before the
  // conversion; pure ASCII needs no such pass.
  auto ascii = is_ascii(decoded) ? domain_to_ascii_internal(decoded)
                                 : domain_to_ascii_internal(replace_invalid_utf8(decoded));
  if (!ascii)
    return ascii;
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address)
      return make_error("invalid host: bad IPv4 address");
    return serialize_ipv4(*address);
  }
  return ascii;
}

} // namespace zv::url::detail
