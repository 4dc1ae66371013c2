#pragma once

// ASCII text helpers shared by the layers that read desktop files and lists.

#include <string>
#include <string_view>

namespace zv {

// `s` without leading and trailing spaces, tabs, carriage returns and line feeds.
inline std::string trim_ascii_space(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

} // namespace zv
