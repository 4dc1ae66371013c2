#include "desktop/permission_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "util/log.h"

namespace zv::desktop {

void PrintTo(const PermissionAnswers& answers, std::ostream* out) {
  *out << serialize_permissions(answers);
}

namespace {

namespace fs = std::filesystem;

const PermissionAnswers APP_ANSWERS = {
    {"https://app.zarvio.test", {{"camera", false}, {"notifications", true}}},
    {"https://zarvio.test", {{"screen", true}}},
};

TEST(PermissionFile, WrittenFormReadsBackTheSame) {
  const std::string text = serialize_permissions(APP_ANSWERS);
  EXPECT_EQ(text, R"({
  "https://app.zarvio.test": {
    "camera": "denied",
    "notifications": "granted"
  },
  "https://zarvio.test": {
    "screen": "granted"
  }
})");
  EXPECT_EQ(parse_permissions(text), APP_ANSWERS);
  EXPECT_EQ(serialize_permissions({}), "{}");
  EXPECT_EQ(parse_permissions("{}"), PermissionAnswers{});
}

TEST(PermissionFile, AnythingOutOfShapeIsNoAnswerAtAll) {
  const std::string valid = R"({"https://app.zarvio.test": {"notifications": "granted"}})";
  ASSERT_EQ(parse_permissions(valid).size(), 1u);
  std::string oversized = valid;
  oversized.insert(oversized.size() - 1, std::string(MAX_PERMISSIONS_FILE_BYTES, ' '));
  const std::string cases[] = {
      "",
      "   ",
      valid.substr(0, valid.size() / 2), // torn mid-write
      "[]",
      "null",
      R"({"https://app.zarvio.test": "granted"})",
      R"({"https://app.zarvio.test": {"notifications": true}})",
      R"({"https://app.zarvio.test": {"notifications": "yes"}})",
      R"({"https://app.zarvio.test": {"notifications": "granted", "notifications": "denied"}})",
      R"({"https://app.zarvio.test": {"camera": "denied"}, "https://app.zarvio.test": {}})",
      R"({"https://app.zarvio.test": {"notifications": {"nested": "granted"}}})",
      R"({"https://app.zarvio.test": {"notifications": ["granted"]}})",
      R"({"": {"camera": "granted"}})",
      std::string(R"({"https://app.zarvio.test": {"camera": "gr)") + "\xff" + R"(anted"}})",
      std::string(5000, '[') + std::string(5000, ']'),
      oversized,
  };
  for (const auto& text : cases)
    EXPECT_EQ(parse_permissions(text), PermissionAnswers{}) << text.substr(0, 80);
}

std::string origin_number(std::size_t i) {
  return "https://o" + std::to_string(i) + ".zarvio.test";
}

TEST(PermissionFile, TheOriginsAnsweredLongestAgoGiveWayNeverAllOfThem) {
  PermissionAnswers answers;
  for (std::size_t i = 0; i < MAX_PERMISSION_ORIGINS + 10; ++i)
    answers.record(origin_number(i), "camera", i % 2 == 0);
  ASSERT_EQ(answers.size(), MAX_PERMISSION_ORIGINS);
  EXPECT_EQ(answers.begin()->first, origin_number(10));
  EXPECT_EQ(answers.find(origin_number(9)), nullptr);
  // Answered again, an old origin becomes the newest and outlives the next.
  answers.record(origin_number(10), "notifications", true);
  answers.record("https://new.zarvio.test", "screen", false);
  ASSERT_NE(answers.find(origin_number(10)), nullptr);
  EXPECT_EQ(*answers.find(origin_number(10)),
            (OriginAnswers{{"camera", true}, {"notifications", true}}));
  EXPECT_EQ(answers.find(origin_number(11)), nullptr);
  EXPECT_EQ(std::prev(answers.end())->first, "https://new.zarvio.test");

  // Written in that order and read back the same.
  EXPECT_EQ(parse_permissions(serialize_permissions(answers)), answers);

  // A file of more origins (an older build's, or edited by hand) keeps its
  // last ones, the latest answered.
  std::string too_many = "{";
  for (std::size_t i = 0; i <= MAX_PERMISSION_ORIGINS; ++i)
    too_many += (i ? "," : "") + ("\"" + origin_number(i) + "\"") + ":{\"camera\":\"granted\"}";
  too_many += "}";
  const auto kept = parse_permissions(too_many);
  ASSERT_EQ(kept.size(), MAX_PERMISSION_ORIGINS);
  EXPECT_EQ(kept.find(origin_number(0)), nullptr);
  EXPECT_NE(kept.find(origin_number(MAX_PERMISSION_ORIGINS)), nullptr);
}

TEST(PermissionFile, NamesOfOtherBuildsAreSkippedNotFatal) {
  EXPECT_EQ(parse_permissions(
                R"({"https://a.zarvio.test": {"geolocation": "granted", "camera": "granted"},
                    "https://b.zarvio.test": {"midi": "denied"}})"),
            (PermissionAnswers{{"https://a.zarvio.test", {{"camera", true}}}}));
  // A skipped name still may not repeat.
  EXPECT_EQ(parse_permissions(R"({"https://a.zarvio.test": {"midi": "denied", "midi": "denied"}})"),
            PermissionAnswers{});
}

class PermissionFileOnDisk : public ::testing::Test {
protected:
  void SetUp() override {}
  test::ScratchDir scratch{"zv-permissions"};
  fs::path dir = scratch.path();
};

TEST_F(PermissionFileOnDisk, SavedWholeIntoANewFolderAndLoadedBack) {
  const fs::path file = dir / "data" / "id" / PERMISSIONS_FILENAME;
  EXPECT_EQ(load_permissions(file), PermissionAnswers{});
  ASSERT_TRUE(save_permissions(file, APP_ANSWERS));
  EXPECT_EQ(load_permissions(file), APP_ANSWERS);
  // Nothing but the file is left beside it.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(PermissionFileOnDisk, OnlyARegularFileOfItsOwnIsRead) {
  const fs::path real = dir / "elsewhere.json";
  std::ofstream(real) << serialize_permissions(APP_ANSWERS);
  ASSERT_EQ(load_permissions(real), APP_ANSWERS);
  // A link planted in its place is not followed, a FIFO never blocks the
  // read, a folder is no file.
  fs::create_symlink(real, dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  std::ofstream(dir / "torn.json") << serialize_permissions(APP_ANSWERS).substr(0, 20);
  std::vector<std::string> lines;
  log::set_sink("zv-test",
                [&lines](const log::Line& line) { lines.push_back(std::string(line.text)); });
  for (const char* name : {"link.json", "fifo.json", "folder.json", "torn.json", "missing.json"})
    EXPECT_EQ(load_permissions(dir / name), PermissionAnswers{}) << name;
  log::set_sink("duvidozad-desktop");
  // One line for each file that was there and not used; a first run, with
  // no file yet, says nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[3].find("out of shape"), std::string::npos) << lines[3];
}

TEST_F(PermissionFileOnDisk, AFileThatWouldOutgrowItsLimitIsWrittenWithTheNewestAnswers) {
  // Origins long enough that all of them would pass the size limit, and the
  // file then read as nothing at all.
  PermissionAnswers answers;
  const std::string label(1000, 'x');
  for (std::size_t i = 0; i < MAX_PERMISSION_ORIGINS; ++i)
    answers.record("https://" + label + std::to_string(i) + ".zarvio.test", "camera", true);
  ASSERT_GT(serialize_permissions(answers).size(), MAX_PERMISSIONS_FILE_BYTES);
  const fs::path file = dir / PERMISSIONS_FILENAME;
  ASSERT_TRUE(save_permissions(file, answers));
  const auto loaded = load_permissions(file);
  EXPECT_GT(loaded.size(), MAX_PERMISSION_ORIGINS / 2);
  EXPECT_LT(loaded.size(), MAX_PERMISSION_ORIGINS);
  EXPECT_EQ(std::prev(loaded.end())->first, std::prev(answers.end())->first);
}

TEST_F(PermissionFileOnDisk, KeeperEndsWithTheLatestAnswersWhateverOrderWritesRunIn) {
  const fs::path file = dir / PERMISSIONS_FILENAME;
  auto keeper = std::make_shared<PermissionFileKeeper>(file);
  std::vector<std::function<void()>> writes;
  const auto queue = [&writes](std::function<void()> write) { writes.push_back(std::move(write)); };
  const PermissionAnswers older = {{"https://app.zarvio.test", {{"camera", true}}}};
  keeper->keep(older, queue);
  keeper->keep(APP_ANSWERS, queue);
  ASSERT_EQ(writes.size(), 2u);
  // The workers happen to run the newer write first; the older one then
  // must not undo it.
  writes[1]();
  writes[0]();
  EXPECT_EQ(load_permissions(file), APP_ANSWERS);

  // A write that fails says so in the log (a file stands where the folder
  // would be made).
  std::ofstream(dir / "blocked") << "x";
  std::vector<std::string> lines;
  log::set_sink("zv-test",
                [&lines](const log::Line& line) { lines.push_back(std::string(line.text)); });
  writes.clear();
  std::make_shared<PermissionFileKeeper>(dir / "blocked" / PERMISSIONS_FILENAME)
      ->keep(APP_ANSWERS, queue);
  ASSERT_EQ(writes.size(), 1u);
  writes[0]();
  log::set_sink("duvidozad-desktop");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("the answers could not be kept: ", 0), 0u) << lines[0];

  // Without a data folder nothing is written or even queued.
  writes.clear();
  std::make_shared<PermissionFileKeeper>(std::nullopt)->keep(APP_ANSWERS, queue);
  EXPECT_TRUE(writes.empty());
}

} // namespace
} // namespace zv::desktop
