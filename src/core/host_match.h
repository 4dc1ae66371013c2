#pragma once

// Host comparisons shared by the boot sequence and the navigation rule. They
// compare bytes exactly, as the URL parser serialises hosts (lower case for
// web URLs).

#include <string_view>

namespace zv::core {

// Longer than `domain` and ending with "." + `domain`. An empty domain never
// matches.
inline bool is_subdomain_of(std::string_view host, std::string_view domain) {
  return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// `domain` itself or one of its subdomains.
inline bool is_in_domain(std::string_view host, std::string_view domain) {
  return (!domain.empty() && host == domain) || is_subdomain_of(host, domain);
}

} // namespace zv::core
