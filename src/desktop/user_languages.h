#pragma once

// The user's languages from the locale, for spell checking: $LANGUAGE's list
// first (the user's own order), then the locale of $LC_ALL, $LC_MESSAGES or
// $LANG, the first one set. "de_DE.UTF-8@euro" gives "de_DE"; the C and POSIX
// locales name no language.

#include <string>
#include <vector>

#include "util/xdg.h"

namespace zv::desktop {

// The language the spell checker falls back to when it has a dictionary for
// none of the user's.
inline constexpr char FALLBACK_SPELLING_LANGUAGE[] = "en_US";

// Each language once, in order.
std::vector<std::string> user_languages(const EnvLookup& env);

} // namespace zv::desktop
