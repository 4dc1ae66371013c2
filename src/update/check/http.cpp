/*
 * Looks up headers by name without regard to case; with duplicates, header returns the first in
 * list order, and an absent name gives no value.
 */
#include "update/check/http.h"

#include "util/ascii.h"

#include <algorithm>

namespace zv::update {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ascii_iequals(k, name))
      return v;
  }
  return std::nullopt;
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return ascii_iequals(h.first, name); });
}

} // namespace zv::update
