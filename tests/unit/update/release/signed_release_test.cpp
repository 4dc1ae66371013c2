#include "update/release/signed_release.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle/bundle_files.h"
#include "update/release/minisign.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

struct Fields {
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::optional<std::int64_t> timestamp;
};

TEST(SignedComment, ReadsBothSigningStyles) {
  const std::pair<const char*, Fields> rows[] = {
      // minisign's own comment, with and without its "hashed" word; the file
      // name may hold spaces and even something that looks like a field.
      {"timestamp:1797528690\tfile:my file.txt\thashed", {{}, {}, 1797528690}},
      {"timestamp:1700000000\tfile:app version:9.9.9.tar.gz", {{}, {}, 1700000000}},
      // The release tool's comment.
      {"timestamp:1797528690\tfile:duvidozad-desktop-1.4.0.tar.gz\tversion:1.4.0\t"
       "platform:linux-x86_64",
       {"1.4.0", "linux-x86_64", 1797528690}},
      // Fields written by hand, separated by spaces; leading "v"s go.
      {"version:v1.4.0-rc.1+7 platform:linux-x86_64", {"1.4.0-rc.1+7", "linux-x86_64", {}}},
      {"signed for a test", {}},
      {"", {}},
      {"owner:release-team timestamp:0", {{}, {}, 0}},
  };
  for (const auto& [comment, expected] : rows) {
    auto parsed = parse_signed_comment(comment);
    ASSERT_TRUE(parsed) << comment << ": " << parsed.error().message;
    EXPECT_EQ(parsed->version ? std::optional(parsed->version->to_string()) : std::nullopt,
              expected.version)
        << comment;
    EXPECT_EQ(parsed->platform, expected.platform) << comment;
    EXPECT_EQ(parsed->timestamp, expected.timestamp) << comment;
  }
}

TEST(SignedComment, RefusesWhatItCannotReadOneWay) {
  const std::pair<const char*, const char*> rows[] = {
      {"timestamp:1\ttimestamp:2", "the signed comment names its timestamp twice"},
      {"version:1.4.0 version:1.4.0", "the signed comment names its version twice"},
      {"platform:a platform:a", "the signed comment names its platform twice"},
      {"timestamp:soon", "the signed comment's timestamp \"soon\" is not a time in seconds"},
      {"timestamp:-5", "the signed comment's timestamp \"-5\" is not a time in seconds"},
      {"timestamp:", "the signed comment's timestamp \"\" is not a time in seconds"},
      {"timestamp:99999999999999999999",
       "the signed comment's timestamp \"99999999999999999999\" is not a time in seconds"},
      {"version:1.4", "the signed comment's version \"1.4\" is not a semantic version"},
  };
  for (const auto& [comment, message] : rows) {
    auto parsed = parse_signed_comment(comment);
    ASSERT_FALSE(parsed) << comment;
    EXPECT_EQ(parsed.error().message, message);
  }
  // A comment of a few KiB at most; a longer one would make a signature too
  // long to hand to the privileged helper.
  const std::string fields = "version:1.4.0 platform:linux-x86_64 ";
  const std::string at_limit = fields + std::string(MAX_SIGNED_COMMENT_BYTES - fields.size(), 'x');
  EXPECT_TRUE(parse_signed_comment(at_limit));
  auto too_long = parse_signed_comment(at_limit + "x");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message,
            "the signed comment is 4097 bytes long, more than the 4096 a release's comment may "
            "have");
  // The largest signing time there is reads as a number.
  EXPECT_EQ(parse_signed_comment("timestamp:9223372036854775807")->timestamp,
            std::int64_t{9223372036854775807});
}

ReleaseRules rules() {
  return ReleaseRules{*parse_version("1.4.0"), {"linux-x86_64-app", "linux-x86_64"}, 1000};
}

TEST(SignedComment, BindsTheArchiveToTheOfferedReleaseAndPlatform) {
  const std::string sign_with_the_tool =
      "; sign release archives with tools/release-update, whose comment names the release's "
      "version and platform";
  const std::pair<const char*, std::string> rows[] = {
      {"timestamp:1000\tfile:a.tar.gz\tversion:1.4.0\tplatform:linux-x86_64", ""},
      {"version:1.4.0 platform:linux-x86_64-app", ""},
      // minisign's default comment binds the time alone: an archive signed
      // for any platform after the floor would pass as any newer version.
      {"timestamp:5000\tfile:a.tar.gz\thashed",
       "the signed comment names no version and platform" + sign_with_the_tool},
      {"signed for a test",
       "the signed comment names no version and platform" + sign_with_the_tool},
      {"timestamp:5000\tversion:1.4.0",
       "the signed comment names no platform" + sign_with_the_tool},
      {"platform:linux-x86_64 file:a.tar.gz",
       "the signed comment names no version" + sign_with_the_tool},
      {"timestamp:5000 version:1.3.9 platform:linux-x86_64",
       "the archive was signed as version 1.3.9, not as the offered 1.4.0"},
      {"version:1.4.0+rebuilt platform:linux-x86_64",
       "the archive was signed as version 1.4.0+rebuilt, not as the offered 1.4.0"},
      {"timestamp:5000 version:1.4.0 platform:darwin-aarch64",
       "the archive was signed for darwin-aarch64, not for this build (linux-x86_64-app, "
       "linux-x86_64)"},
      {"timestamp:999 version:1.4.0 platform:linux-x86_64",
       "the archive was signed at 999, before the running build's own release (1000)"},
  };
  for (const auto& [comment, message] : rows) {
    Status s = check_signed_release(*parse_signed_comment(comment), rules());
    if (message.empty()) {
      EXPECT_TRUE(s) << comment << ": " << s.error().message;
    } else {
      ASSERT_FALSE(s) << comment;
      EXPECT_EQ(s.error().message, message);
    }
  }
}

// Both styles signed by the real minisign tool, and what the rules make of
// an archive whose signature does not hold in the first place.
TEST(SignedComment, ArchivesSignedByMinisignInBothStyles) {
  ScratchDir dir;
  const auto key = MinisignKey::generate(dir.path());
  const std::string data = "archive bytes";
  write_file(dir / "a.tar.gz", data);
  const std::string pubkey = key.pubkey_text();
  auto signed_with = [&](const std::string& comment) {
    return base64_encode(key.sign(dir / "a.tar.gz", false, comment));
  };
  // minisign's default comment, as it writes it without -t.
  fs::remove(dir / "a.tar.gz.minisig");
  ASSERT_EQ(sh("minisign -S -s '" + key.sec.string() + "' -m '" + (dir / "a.tar.gz").string() +
               "' </dev/null >/dev/null 2>&1"),
            0);
  const std::string default_style = base64_of_file(dir / "a.tar.gz.minisig");
  const std::string tool_style =
      signed_with("timestamp:1797528690\tfile:a.tar.gz\tversion:1.4.0\tplatform:linux-x86_64");
  const std::string replayed =
      signed_with("timestamp:1797528690\tversion:1.2.0\tplatform:linux-x86_64");

  ReleaseRules now = rules();
  now.not_before = 1700000000;
  EXPECT_EQ(verify_release(data, default_style, pubkey, now).error().message.substr(0, 48),
            "the signed comment names no version and platform");
  EXPECT_TRUE(verify_release(data, tool_style, pubkey, now));
  EXPECT_EQ(verify_release(data, replayed, pubkey, now).error().message,
            "the archive was signed as version 1.2.0, not as the offered 1.4.0");
  // The signature is checked first: a changed archive fails as before,
  // whatever its comment would have said.
  EXPECT_EQ(verify_release(data + "x", replayed, pubkey, now).error().message,
            "The signature verification failed");
  // A signature that holds says what it signed, and the kept signature alone
  // still proves its comment.
  EXPECT_EQ(*verify_signed_archive(data, tool_style, pubkey),
            "timestamp:1797528690\tfile:a.tar.gz\tversion:1.4.0\tplatform:linux-x86_64");
  EXPECT_EQ(*verify_signature_comment(replayed, pubkey),
            "timestamp:1797528690\tversion:1.2.0\tplatform:linux-x86_64");
  // The signature line names the signed archive, whatever its comment says.
  EXPECT_EQ(signature_id(tool_style), signature_id(replayed));
  write_file(dir / "a.tar.gz", data + "2");
  EXPECT_NE(signature_id(signed_with("version:1.4.0")), signature_id(replayed));
  EXPECT_FALSE(signature_id("not a signature"));
}

} // namespace
} // namespace zv::update
