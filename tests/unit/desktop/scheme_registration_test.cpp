/*
 * Checks how a URL scheme is tied to the application through a desktop entry and the mimeapps.list
 * default. The first fixture fills in a registrar by hand and fakes the command runner, so a test
 * can choose between a working xdg-mime and a missing one. The second points the XDG variables at
 * a scratch tree and lets the registrar find its folders from them, to test when a claim should
 * give way to another application. Both record the commands that were asked for, and the tests
 * compare the files left on disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "desktop/scheme_registration.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace zv::desktop {
namespace {

// A file that is missing or cannot be opened reads as an empty string. The claim tests rely on
// this to compare files that may not exist before or after.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SchemeRegistration : public ::testing::Test {
protected:
  // Nothing is created on disk here: the applications folder and the list's folder are only named,
  // so a test can tell whether registering made them. The space in the executable's path makes the
  // quoting of Exec matter.
  void SetUp() override {
    registrar.applications_dir = dir / "data" / "applications";
    registrar.mimeapps_list = dir / "config" / "mimeapps.list";
    registrar.executable = "/opt/The Zarvio/duvidozad-desktop";
    registrar.entry_prefix = "duvidozad-desktop";
    registrar.product_name = "The Zarvio";
    // The command is recorded before the outcome is chosen, so calls also holds attempts that
    // failed. The lambda holds this, so the registrar must not outlive the fixture.
    registrar.run = [this](const std::vector<std::string>& argv, bool) -> Result<ProcessOutcome> {
      calls.push_back(argv);
      if (!xdg_mime_installed) {
        return make_error("No such file or directory");
      }
      // Status 0 with the canned text. The text matters to the registered query; registering
      // itself is expected to succeed while it is still empty.
      return ProcessOutcome{0, query_answer};
    };
  }

  // The name is the entry prefix, the scheme and handler.desktop joined by dashes, so this path
  // fits the scheme duvidozad only.
  std::filesystem::path entry_path() const {
    return registrar.applications_dir / "duvidozad-desktop-duvidozad-handler.desktop";
  }

  test::ScratchDir scratch{"zv-scheme"};
  std::filesystem::path dir = scratch.path();
  SchemeRegistrar registrar;
  std::vector<std::vector<std::string>> calls;
  bool xdg_mime_installed = true;
  std::string query_answer;
};

// The scheme ends up in a file name, an entry line and a list key, so it has to be checked before
// any of them is built. For example, ../x would lead out of the applications folder, a line break
// would add an Exec line, and a semicolon or equals sign would change how the list is read.
TEST_F(SchemeRegistration, ProtocolMustBeASchemeBeforeAnythingIsTouched) {
  for (const char* bad :
       {"", "1abc", "-x", "du vi", "a;b", "x\nExec=/bin/sh", "../x", "a/b", "a=b", "\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_scheme(bad)) << bad;
    EXPECT_FALSE(register_scheme(registrar, bad)) << bad;
    EXPECT_FALSE(unregister_scheme(registrar, bad)) << bad;
    // This tests the result and not the bool inside it: a bad scheme is an error, not a plain "not
    // registered". The tests below dereference the result to get the answer.
    EXPECT_FALSE(is_scheme_registered(registrar, bad)) << bad;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(std::filesystem::exists(registrar.applications_dir));
  // After a first letter, digits, plus, dot and dash are allowed, and capitals are accepted too.
  for (const char* good : {"duvidozad", "web+foo", "a.b-c", "X1"}) {
    EXPECT_TRUE(is_valid_scheme(good)) << good;
  }
}

// Two layers of escaping add up here. Quoting puts one backslash before a dollar, backquote,
// double quote or backslash, and the entry's string syntax then doubles each backslash. So one
// backslash in the path becomes two, then four.
TEST_F(SchemeRegistration, ExecArgumentQuoting) {
  EXPECT_EQ(quote_exec_argument("/usr/bin/app"), R"("/usr/bin/app")");
  EXPECT_EQ(quote_exec_argument("/opt/my app/x"), R"("/opt/my app/x")");
  EXPECT_EQ(quote_exec_argument("/a$b`c\"d"), R"("/a\\$b\\`c\\"d")");
  EXPECT_EQ(quote_exec_argument("/a\\b"), R"("/a\\\\b")");
  // A percent sign starts a field code such as %u in an Exec line, so a literal one is doubled.
  EXPECT_EQ(quote_exec_argument("/100%/x"), R"("/100%%/x")");
  // The raw string expects a backslash followed by n, not a line break, which keeps the value on
  // one line.
  EXPECT_EQ(quote_exec_argument("/a\nb"), R"("/a\nb")");
}

TEST_F(SchemeRegistration, RegisterWritesTheEntryAndMakesItTheDefault) {
  ASSERT_TRUE(register_scheme(registrar, "duvidozad"));
  EXPECT_EQ(slurp(entry_path()), "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=The Zarvio\n"
                                 "Exec=\"/opt/The Zarvio/duvidozad-desktop\" %u\n"
                                 "Terminal=false\n"
                                 "NoDisplay=true\n"
                                 "MimeType=x-scheme-handler/duvidozad;\n");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-mime", "default",
                                                "duvidozad-desktop-duvidozad-handler.desktop",
                                                "x-scheme-handler/duvidozad"}));

  // The answer ends in a line break, as a command's output does, and must still match the entry's
  // name.
  query_answer = "duvidozad-desktop-duvidozad-handler.desktop\n";
  EXPECT_TRUE(*is_scheme_registered(registrar, "duvidozad"));
  query_answer = "some-browser.desktop\n";
  EXPECT_FALSE(*is_scheme_registered(registrar, "duvidozad"));
}

// When xdg-mime cannot be run, the list file is both read and written directly. The same key
// stands in two sections, so this also shows that only the one under Default Applications is
// changed.
TEST_F(SchemeRegistration, WithoutXdgMimeTheListIsEditedInPlace) {
  xdg_mime_installed = false;
  std::filesystem::create_directories(registrar.mimeapps_list.parent_path());
  std::ofstream(registrar.mimeapps_list) << "[Added Associations]\n"
                                            "x-scheme-handler/duvidozad=other.desktop;\n"
                                            "[Default Applications]\n"
                                            "text/html=browser.desktop;\n"
                                            "x-scheme-handler/duvidozad=other.desktop;\n";
  EXPECT_FALSE(*is_scheme_registered(registrar, "duvidozad"));
  ASSERT_TRUE(register_scheme(registrar, "duvidozad"));
  EXPECT_TRUE(*is_scheme_registered(registrar, "duvidozad"));
  // The old default line is gone and the new one sits directly under the section header, ahead of
  // text/html. The line under Added Associations is untouched.
  EXPECT_EQ(slurp(registrar.mimeapps_list),
            "[Added Associations]\n"
            "x-scheme-handler/duvidozad=other.desktop;\n"
            "[Default Applications]\n"
            "x-scheme-handler/duvidozad=duvidozad-desktop-duvidozad-handler.desktop;\n"
            "text/html=browser.desktop;\n");

  // Unregistering deletes the entry file and our line. The other.desktop default that registering
  // replaced is not put back in the list.
  ASSERT_TRUE(unregister_scheme(registrar, "duvidozad"));
  EXPECT_FALSE(std::filesystem::exists(entry_path()));
  EXPECT_FALSE(*is_scheme_registered(registrar, "duvidozad"));
  EXPECT_EQ(slurp(registrar.mimeapps_list), "[Added Associations]\n"
                                            "x-scheme-handler/duvidozad=other.desktop;\n"
                                            "[Default Applications]\n"
                                            "text/html=browser.desktop;\n");
}

// The config folder does not exist yet, so registering has to make it as well as the file and its
// section. The plus sign is kept in both the key and the entry's name.
TEST_F(SchemeRegistration, WithoutAnyListRegisteringCreatesOne) {
  xdg_mime_installed = false;
  ASSERT_TRUE(register_scheme(registrar, "web+zv"));
  EXPECT_EQ(slurp(registrar.mimeapps_list),
            "[Default Applications]\n"
            "x-scheme-handler/web+zv=duvidozad-desktop-web+zv-handler.desktop;\n");
}

// Setup's registration, against a fake XDG tree named by the environment as
// the desktop would read it.
class SchemeClaim : public ::testing::Test {
protected:
  void SetUp() override {
    env.set("XDG_DATA_HOME", dir / "home-data");
    env.set("XDG_CONFIG_HOME", dir / "home-config");
    env.set("XDG_DATA_DIRS", dir / "sys-data");
    env.set("XDG_CONFIG_DIRS", dir / "sys-config");
    // This is a colon-separated list. GNOME comes second, and one case below puts its default in
    // gnome-mimeapps.list, so names after the first must be looked up too, in lower case.
    env.set("XDG_CURRENT_DESKTOP", "X-Test:GNOME");
  }
  void TearDown() override { env.restore(); }

  void write(const std::string& relative, const std::string& content) {
    const auto path = dir / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  // The command goes in as given, so a caller that wants it quoted passes the quotes. The scheme
  // is second in MimeType, so a search that looked only at the first type would miss it.
  static std::string entry_declaring(const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=X\nExec=" + exec +
           " %u\nMimeType=text/plain;x-scheme-handler/duvidozad;\n";
  }

  // Call it after SetUp, since the folders are found from the environment. The executable is then
  // replaced with a fixed path, so that the Exec line can be compared, and the runner always
  // fails, which sends registering to the list file.
  SchemeRegistrar registrar() {
    auto r = SchemeRegistrar::for_this_process("duvidozad-desktop", "The Zarvio");
    EXPECT_TRUE(r.has_value());
    r->executable = "/opt/new/duvidozad-desktop";
    r->run = [this](const std::vector<std::string>& argv, bool) -> Result<ProcessOutcome> {
      calls.push_back(argv);
      return make_error("No such file or directory"); // no xdg-utils: the list is edited
    };
    return *r;
  }

  test::ScratchDir scratch{"zv-claim"};
  std::filesystem::path dir = scratch.path();
  test::ScopedEnv env;
  std::vector<std::vector<std::string>> calls;
};

// Each case lays out files and says whether a claim should register. Another application blocks it
// by being the default, an added association or a declared handler, but only while its entry is
// installed and not listed as removed. A handler entry of ours that is already the default is
// written again with the new path.
TEST_F(SchemeClaim, RegistersOnlyWhenNoOtherApplicationHandlesTheScheme) {
  const std::string ours = "duvidozad-desktop-duvidozad-handler.desktop";
  const std::string other_entry = entry_declaring("/usr/bin/other-chat");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool registers;
  };
  const std::vector<Case> cases = {
      {"nothing handles it", {}, true},
      {"the user chose another application",
       {{"sys-data/applications/other.desktop", other_entry},
        {"home-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=other.desktop;\n"}},
       false},
      {"the chosen application is in the user's own folder",
       {{"home-data/applications/other.desktop", other_entry},
        {"home-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=other.desktop;\n"}},
       false},
      {"a default of the desktop's own list",
       {{"sys-data/applications/other.desktop", other_entry},
        {"home-config/gnome-mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=other.desktop;\n"}},
       false},
      {"a default of the system's list",
       {{"sys-data/applications/other.desktop", other_entry},
        {"sys-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=other.desktop;\n"}},
       false},
      {"no default, but an installed application declares the scheme",
       {{"sys-data/applications/vendor/other.desktop", other_entry}},
       false},
      {"an added association",
       {{"sys-data/applications/other.desktop", "[Desktop Entry]\nExec=other\n"},
        {"home-config/mimeapps.list",
         "[Added Associations]\nx-scheme-handler/duvidozad=other.desktop;\n"}},
       false},
      {"the chosen application is no longer installed",
       {{"home-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=gone.desktop;\n"}},
       true},
      {"a declaring application the user removed",
       {{"sys-data/applications/other.desktop", other_entry},
        {"home-config/mimeapps.list",
         "[Removed Associations]\nx-scheme-handler/duvidozad=other.desktop;\n"}},
       true},
      {"our own entry from an older path",
       {{"home-data/applications/" + ours, entry_declaring("\"/opt/old/duvidozad-desktop\"")},
        {"home-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=" + ours + ";\n"}},
       true},
      // An install's own entry claims the scheme: no entry of the user's is
      // written and the list is left alone, even where it still names the
      // handler entry an older launch wrote.
      {"the entry our package installed",
       {{"sys-data/applications/duvidozad-desktop.desktop", entry_declaring("duvidozad-desktop")}},
       false},
      {"the entry our package installed, the list naming an older handler entry",
       {{"sys-data/applications/duvidozad-desktop.desktop", entry_declaring("duvidozad-desktop")},
        {"home-data/applications/" + ours, entry_declaring("/usr/bin/duvidozad-desktop")},
        {"home-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=" + ours + ";\n"}},
       false},
      {"the entry the install script put in the user's folder",
       {{"home-data/applications/duvidozad-desktop.desktop",
         entry_declaring("\"/home/u/.local/bin/duvidozad-desktop\"")}},
       false},
      {"an entry of ours that does not claim the scheme",
       {{"sys-data/applications/duvidozad-desktop.desktop",
         "[Desktop Entry]\nType=Application\nName=X\nExec=duvidozad-desktop\n"}},
       true},
      {"our entry is the default, another declares it too",
       {{"home-data/applications/" + ours, entry_declaring("/opt/old/duvidozad-desktop")},
        {"sys-data/applications/other.desktop", other_entry},
        {"home-config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/duvidozad=" + ours + ";\n"}},
       true},
  };
  for (const auto& c : cases) {
    // The whole tree goes, so no entry or list from the case before can affect this one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    calls.clear();
    for (const auto& [path, content] : c.files)
      write(path, content);
    const auto entry = dir / "home-data/applications" / ours;
    // Taken after the case's files are written and before the claim, so the branch that must not
    // register can prove that nothing changed.
    const std::string list_before = slurp(dir / "home-config/mimeapps.list");
    const std::string entry_before = slurp(entry);

    auto claimed = claim_scheme(registrar(), "duvidozad");
    ASSERT_TRUE(claimed.has_value()) << c.what << ": " << claimed.error().message;
    EXPECT_EQ(*claimed, c.registers) << c.what;
    if (c.registers) {
      EXPECT_NE(slurp(entry).find("Exec=\"/opt/new/duvidozad-desktop\" %u"), std::string::npos)
          << c.what;
      // The one call is the failed try of xdg-mime; the list was edited after it.
      ASSERT_EQ(calls.size(), 1u) << c.what;
      EXPECT_NE(
          slurp(dir / "home-config/mimeapps.list").find("x-scheme-handler/duvidozad=" + ours + ";"),
          std::string::npos)
          << c.what;
      // The search paths are built afresh, so the answer comes from the files now on disk and not
      // from anything the registrar held.
      auto search = MimeSearchPaths::for_this_process();
      EXPECT_EQ(default_handler(*search, "x-scheme-handler/duvidozad"), ours) << c.what;
    } else {
      EXPECT_TRUE(calls.empty()) << c.what;
      EXPECT_EQ(slurp(dir / "home-config/mimeapps.list"), list_before) << c.what;
      // No case writes an empty entry, so empty text before the claim means that the file was
      // absent and must still be absent.
      EXPECT_EQ(std::filesystem::exists(entry), !entry_before.empty()) << c.what;
      EXPECT_EQ(slurp(entry), entry_before) << c.what;
    }
  }
}

// Unlike claim_scheme, register_scheme does not give way: it takes the default even though
// other.desktop is installed and chosen.
TEST_F(SchemeClaim, AnExplicitRegisterStillReplacesAnotherHandler) {
  write("sys-data/applications/other.desktop", entry_declaring("/usr/bin/other-chat"));
  write("home-config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/duvidozad=other.desktop;\n");
  const auto r = registrar();
  ASSERT_TRUE(register_scheme(r, "duvidozad"));
  EXPECT_EQ(default_handler(r.search, "x-scheme-handler/duvidozad"),
            "duvidozad-desktop-duvidozad-handler.desktop");
  ASSERT_TRUE(unregister_scheme(r, "duvidozad"));
  // With our entry and line gone, other.desktop is the handler again; its own entry still declares
  // the scheme.
  EXPECT_EQ(default_handler(r.search, "x-scheme-handler/duvidozad"), "other.desktop");
}

} // namespace
} // namespace zv::desktop
