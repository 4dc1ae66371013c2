#pragma once

#include <optional>
#include <string_view>

namespace zv::url::detail {

inline bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" ||
         scheme == "wss" || scheme == "ftp";
}

// The default port of a special scheme; none for "file" and other schemes.
inline std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws")
    return 80;
  if (scheme == "https" || scheme == "wss")
    return 443;
  if (scheme == "ftp")
    return 21;
  return std::nullopt;
}

} // namespace zv::url::detail
