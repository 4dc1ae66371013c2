/*
 * Checks the list of preferred languages worked out from the locale variables, using a map in
 * place of the real environment.
 */
#include "desktop/user_languages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zv::desktop {
namespace {

TEST(UserLanguages, FromTheLocaleInTheUsersOrder) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  struct Case {
    Vars vars;
    std::vector<std::string> expected;
  };
  // LC_ALL and LC_MESSAGES win over LANG, and an empty value counts as unset. In the
  // de_AT:de:en_GB:de case the second de is dropped and de_DE, from LANG without its charset, goes
  // last.
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      {{{"LANG", "fr_FR.UTF-8@euro"}, {"LC_MESSAGES", "pt_BR.utf8"}}, {"pt_BR"}},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}}, {"it_IT"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de_AT:de:en_GB:de"}},
       {"de_AT", "de", "en_GB", "de_DE"}},
      // gettext ignores $LANGUAGE under the C locale.
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{}, {}},
      {{{"LANG", ""}, {"LC_ALL", ""}}, {}},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "../../x:sr_RS@latin:"}}, {"sr_RS", "en_US"}},
  };
  for (const auto& c : cases) {
    const EnvLookup env = [&c](std::string_view name) -> std::optional<std::string> {
      // std::less<> lets the map be searched by string_view without building a string.
      auto found = c.vars.find(name);
      return found == c.vars.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    std::string shown;
    for (const auto& [k, v] : c.vars)
      shown += k + "=" + v + " ";
    EXPECT_EQ(user_languages(env), c.expected) << shown;
  }
}

} // namespace
} // namespace zv::desktop
