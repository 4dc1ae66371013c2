/*
 * Follows a download from the suggested name to the notice at its end. The name is reduced to a
 * plain file name, numbered if taken, and reserved as an empty file, which releasing removes again
 * unless it has content. Whether a page may save at all depends on its address and on the kind of
 * window. The folder tests use real files in a scratch directory.
 */
#include "desktop/downloads.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace zv::desktop {
namespace {

namespace fs = std::filesystem;

TEST(DownloadName, OnlyAPlainFileNameIsLeftOfTheSuggestion) {
  // Over the limit of 200 bytes. With `.tar.gz` just the last extension survives, leaving 197
  // letters plus 3 bytes for `.gz`.
  const std::string long_stem(300, 'a');
  // 199 + 2 + 2 + 4 = 207 bytes, as each `\xc3\xa9` is one character of two bytes. Keeping `.pdf`
  // leaves 196 bytes for the stem.
  const std::string long_utf8 = std::string(199, 'b') + "\xc3\xa9\xc3\xa9" + ".pdf";
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Bericht März 2024.pdf", "Bericht März 2024.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"dir/", DEFAULT_DOWNLOAD_NAME},
      {"..", DEFAULT_DOWNLOAD_NAME},
      {".", DEFAULT_DOWNLOAD_NAME},
      {"", DEFAULT_DOWNLOAD_NAME},
      {"  . ", DEFAULT_DOWNLOAD_NAME},
      {"...hidden", "hidden"},
      {"name. . ", "name"},
      {"tab\there\nnew\x7fline.txt", "tabherenewline.txt"},
      // Characters that are not shown as themselves: a right-to-left
      // override that makes the name read as a picture, an isolate, a C1
      // control, zero-width spaces and joiners, a byte order mark and a line
      // separator.
      {"inv\u202Egpj.desktop", "invgpj.desktop"},
      {"\u2067photo\u2069.jpg.exe", "photo.jpg.exe"},
      {"c1\u0085control.txt", "c1control.txt"},
      {"zero\u200Bwidth\u200D\uFEFF.txt", "zerowidth.txt"},
      {"line\u2028break.txt", "linebreak.txt"},
      {"\u202E", DEFAULT_DOWNLOAD_NAME},
      {"bad\xff"
       "byte.txt",
       "bad\xef\xbf\xbd"
       "byte.txt"},
      {long_stem + ".tar.gz", std::string(197, 'a') + ".gz"},
      {long_stem, std::string(200, 'a')},
      // Cut on a character boundary, the extension kept.
      {long_utf8, std::string(196, 'b') + ".pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(safe_file_name(c.suggested), c.expected) << c.suggested.substr(0, 40);
  for (const auto& c : cases)
    EXPECT_LE(safe_file_name(c.suggested).size(), MAX_FILE_NAME_BYTES);
}

TEST(DownloadPolicy, TheAppsPagesSaveOtherSitesAskEverythingElseIsRefused) {
  const core::PermissionPolicy policy{"zarvio.test", "https"};
  struct Case {
    const char* page;
    bool app_window;
    DownloadDecision expected;
  };
  const Case cases[] = {
      {"https://app.zarvio.test/files", true, DownloadDecision::Save},
      {"https://zarvio.test/", true, DownloadDecision::Save},
      {"https://cdn.eu.zarvio.test:8443/x", true, DownloadDecision::Save},
      // Another site in the app's windows: the user decides.
      {"https://login.idp-signin.net/oauth", true, DownloadDecision::Ask},
      {"https://evilzarvio.test/", true, DownloadDecision::Ask},
      {"http://app.zarvio.test/files", true, DownloadDecision::Ask},
      {"http://localhost:8080/", true, DownloadDecision::Ask},
      // Pages that are no site, and windows that are not the app's.
      {"duvidozad-shell://localhost/offline.html", true, DownloadDecision::Refuse},
      {"about:blank", true, DownloadDecision::Refuse},
      {"data:text/html,x", true, DownloadDecision::Refuse},
      {"file:///home/user/page.html", true, DownloadDecision::Refuse},
      {"", true, DownloadDecision::Refuse},
      {"https://app.zarvio.test/files", false, DownloadDecision::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_download(policy, c.page, c.app_window), c.expected) << c.page;
}

// Only the last dot starts the extension, so `.tar` stays in front of the number.
TEST(DownloadName, NumberedBeforeTheExtension) {
  EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
}

class DownloadFolder : public ::testing::Test {
protected:
  // The folder is named but not created, so that a test can see it being made.
  void SetUp() override { dir = root / "Downloads"; }
  static std::string content(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Must stay above `root`: members are initialised in the order declared, and `root` asks it for
  // a path.
  test::ScratchDir scratch{"zv-downloads"};
  fs::path root = scratch.path();
  fs::path dir;
};

TEST_F(DownloadFolder, NeverOverAFileThatIsThere) {
  // The folder is made when missing.
  auto first = reserve_download(dir, "report.pdf");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, dir / "report.pdf");
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next reservation.
  std::ofstream(*first) << "the user's report";

  auto second = reserve_download(dir, "report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir / "report (1).pdf");
  EXPECT_EQ(content(dir / "report.pdf"), "the user's report");

  // A link planted under the next name is neither followed nor replaced.
  fs::create_symlink(root / "target", dir / "report (2).pdf");
  // Cleaned, this is `report.pdf` again. The plain name and (1) are files and (2) is a link, so
  // (3) is the first free.
  auto third = reserve_download(dir, "../report.pdf");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, dir / "report (3).pdf");
  // The link's target never existed, so a check that follows links would call the name free, and
  // writing through it would create this file.
  EXPECT_FALSE(fs::exists(root / "target"));

  // The file made is empty and nobody's program.
  struct stat info {};
  ASSERT_EQ(::stat(third->c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  // 0111 covers the execute bits of owner, group and others.
  EXPECT_EQ(info.st_mode & 0111, 0u);
}

TEST_F(DownloadFolder, AFullSetOfNamesRefusesAndAFailedDownloadLeavesNothing) {
  fs::create_directories(dir);
  std::ofstream(dir / "x") << "kept";
  // The last suffix is included; together with plain `x` no name is left to try.
  for (int n = 1; n <= MAX_NAME_SUFFIX; ++n)
    std::ofstream(dir / numbered_name("x", n)) << "kept";
  EXPECT_FALSE(reserve_download(dir, "x"));

  auto file = reserve_download(dir, "y.bin");
  ASSERT_TRUE(file);
  release_download(*file);
  EXPECT_FALSE(fs::exists(*file));
  // A file with content is the user's, whatever happened to the download.
  release_download(dir / "x");
  EXPECT_EQ(content(dir / "x"), "kept");
}

TEST(DownloadNotice, FinishedShowsInFolderFailedSaysSo) {
  const auto done = download_notice("/home/u/Downloads/report (1).pdf", true);
  EXPECT_EQ(done.title, "Download finished");
  EXPECT_EQ(done.body, "report (1).pdf");
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(done.actions.size(), 2u);
  EXPECT_EQ(done.actions[0].id, "default");
  EXPECT_EQ(done.actions[1].id, SHOW_IN_FOLDER_ACTION);
  EXPECT_EQ(done.actions[1].label, "Show in Folder");
  const auto failed = download_notice("/home/u/Downloads/report.pdf", false);
  EXPECT_EQ(failed.title, "Download failed");
  EXPECT_EQ(failed.body, "report.pdf");
  EXPECT_TRUE(failed.actions.empty());
}

} // namespace
} // namespace zv::desktop
