#pragma once

#include <string_view>

namespace zv::desktop {

// The opener scope's patterns (URLs, file paths) are in a glob language of
// their own, which has `**`; this matches one over a whole text,
// case-sensitively and over code points: `*` any run, `?` one
// character, `[...]` one character of the list (ranges "a-z", "!" negates;
// a "[" without its "]" is an ordinary character).
//
// With `literal_separator`, as for file paths, `*`, `?` and lists never match
// "/", and `**` is the run that may cross folders. Without it, as for URLs,
// `*` crosses "/" freely.
bool scope_glob_match(std::string_view pattern, std::string_view text,
                      bool literal_separator = false);

} // namespace zv::desktop
