#include "desktop/user_languages.h"

#include <algorithm>
#include <string_view>

#include "util/ascii.h"

namespace zv::desktop {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; nothing for C, POSIX or a name that is no
// language tag (letters, then optionally "_" and letters).
std::string language_of(std::string_view locale) {
  const auto end = locale.find_first_of(".@");
  if (end != std::string_view::npos)
    locale = locale.substr(0, end);
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return {};
  const auto underscore = locale.find('_');
  const std::string_view language = locale.substr(0, underscore);
  const std::string_view region =
      underscore == std::string_view::npos ? std::string_view() : locale.substr(underscore + 1);
  const auto letters = [](std::string_view part) {
    return !part.empty() && part.size() <= 8 &&
           std::all_of(part.begin(), part.end(), is_ascii_alpha);
  };
  if (!letters(language) || (underscore != std::string_view::npos && !letters(region)))
    return {};
  return std::string(locale);
}

} // namespace

std::vector<std::string> user_languages(const EnvLookup& env) {
  std::vector<std::string> out;
  const auto add = [&out](std::string_view locale) {
    std::string language = language_of(locale);
    if (!language.empty() && std::find(out.begin(), out.end(), language) == out.end())
      out.push_back(std::move(language));
  };
  // The locale that sets the messages language; $LANGUAGE counts only with
  // one set, as gettext has it.
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name); value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  if (auto list = env("LANGUAGE"); list && !language_of(locale).empty()) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  add(locale);
  return out;
}

} // namespace zv::desktop
