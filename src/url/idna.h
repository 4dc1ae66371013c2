#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::url::detail {

bool is_forbidden_domain_code_point(unsigned char c);

// Domain-to-ASCII with beStrict false on well-formed UTF-8, including the
// forbidden-domain-code-point and empty-result checks.
Result<std::string> domain_to_ascii_internal(std::string_view domain);

} // namespace zv::url::detail
