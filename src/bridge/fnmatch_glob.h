#pragma once

#include <string_view>

namespace zv::bridge {

// The access grant's patterns (window labels, page URLs) are in the POSIX
// fnmatch language; this matches one over a whole text: `*` any run of
// characters, `?` one character, `[...]` a set or range (`[!...]` or `[^...]`
// negated), and `\` quoting the next character. No character is special to
// `*`, so a pattern over URLs crosses '/' freely. Texts or patterns holding a
// NUL never match, so a label cannot smuggle a shorter one past the check.
bool fnmatch_glob_match(std::string_view pattern, std::string_view text);

} // namespace zv::bridge
