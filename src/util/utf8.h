#pragma once

// UTF-8 checking and repair, for every layer that takes bytes from outside
// (URLs, page files, command lines, signature files).

#include <string>
#include <string_view>

namespace zv {

// True when the bytes are well-formed UTF-8: no overlong forms, no UTF-16
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart, as the Unicode Standard advises and the
// WHATWG Encoding Standard's decoder does. Valid text comes back unchanged.
std::string replace_invalid_utf8(std::string text);

} // namespace zv
