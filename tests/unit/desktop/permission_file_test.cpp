#include "desktop/permission_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace zv::desktop {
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
  std::string too_many = "{";
  for (std::size_t i = 0; i <= MAX_PERMISSION_ORIGINS; ++i)
    too_many += (i ? "," : "") + std::string("\"https://o") + std::to_string(i) +
                ".zarvio.test\":{\"camera\":\"granted\"}";
  too_many += "}";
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
      too_many,
      oversized,
  };
  for (const auto& text : cases)
    EXPECT_EQ(parse_permissions(text), PermissionAnswers{}) << text.substr(0, 80);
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
  for (const char* name : {"link.json", "fifo.json", "folder.json", "missing.json"})
    EXPECT_EQ(load_permissions(dir / name), PermissionAnswers{}) << name;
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

  // Without a data folder nothing is written or even queued.
  writes.clear();
  std::make_shared<PermissionFileKeeper>(std::nullopt)->keep(APP_ANSWERS, queue);
  EXPECT_TRUE(writes.empty());
}

} // namespace
} // namespace zv::desktop
