#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::url::detail {

// Parses a host the way the Standard's host parser does and returns its
// serialization: a lower-case ASCII domain, a dotted IPv4 address, a
// bracketed compressed IPv6 address or a percent-encoded opaque host.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Both return nullopt on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

// True when the last label (ignoring one trailing dot) is all digits or
// parses as an IPv4 number, which makes the host parser insist on IPv4.
bool ends_in_number(std::string_view domain);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

} // namespace zv::url::detail
