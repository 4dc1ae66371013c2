#include "update/release/release_floor.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle/base64.h"
#include "update/bundle/bundle_files.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

constexpr std::int64_t SOURCE = 1797000000;

// The release of a 1.4.0 build whose bundle keeps the signature it was
// installed from, in each form that signature may have reached the bundle.
TEST(OwnRelease, OnlyTheBuildsOwnVerifiedSignatureSaysWhichReleaseItIs) {
  ScratchDir dir;
  const auto key = MinisignKey::generate(dir.path());
  fs::create_directories(dir / "other-key");
  const auto other = MinisignKey::generate(dir / "other-key");
  write_file(dir / "archive", "bytes");
  auto signed_by = [&](const MinisignKey& k, const std::string& comment) {
    return base64_encode(k.sign(dir / "archive", false, comment));
  };
  const std::string own =
      signed_by(key, "timestamp:1797500000\tversion:1.4.0\tplatform:linux-x86_64");
  // The comment of a signature changed by hand: its global signature fails.
  std::string edited = *base64_decode(own);
  edited.replace(edited.find("1797500000"), 10, "1600000000");

  struct Case {
    const char* name;
    std::optional<std::string> signature; // none: no record at all
    const char* version;
    std::int64_t floor;
    bool installed; // the record names the archive the build came from
  };
  const Case cases[] = {
      {"installed by hand", std::nullopt, "1.4.0", SOURCE, false},
      {"its own signature", own, "1.4.0", 1797500001, true},
      // A rebuild or a candidate released under a later number is that
      // release, although it was built as 1.4.0.
      {"released as a rebuild",
       signed_by(key, "timestamp:1797500000\tversion:1.4.0+1\tplatform:linux-x86_64"), "1.4.0+1",
       1797500001, true},
      {"released as a later version", signed_by(key, "timestamp:1797500000\tversion:1.5.0-rc.1"),
       "1.5.0-rc.1", 1797500001, true},
      // What an earlier build's installer left before 1.4.0 was put there by
      // hand says nothing about it.
      {"an older release's signature", signed_by(key, "timestamp:1797700000\tversion:1.3.0"),
       "1.4.0", SOURCE, false},
      {"minisign's own comment", signed_by(key, "timestamp:1797600000\tfile:a\thashed"), "1.4.0",
       1797600001, true},
      {"a signature edited to an older time", base64_encode(edited), "1.4.0", SOURCE, false},
      {"another platform's signature", signed_by(key, "timestamp:1797700000\tplatform:x-y"),
       "1.4.0", SOURCE, false},
      {"a signature by another key", signed_by(other, "timestamp:1797700000"), "1.4.0", SOURCE,
       false},
      {"a signature older than the source", signed_by(key, "timestamp:1600000000"), "1.4.0", SOURCE,
       true},
      {"a signature without a time", signed_by(key, "version:1.4.0"), "1.4.0", SOURCE, true},
      // The end of time leaves the floor there rather than past it.
      {"a signature at the end of time", signed_by(key, "timestamp:9223372036854775807"), "1.4.0",
       9223372036854775807, true},
      {"not a signature", std::string("bm90IGEgc2lnbmF0dXJl"), "1.4.0", SOURCE, false},
  };
  const OwnBuild build{
      key.pubkey_text(), *parse_version("1.4.0"), {"linux-x86_64-app", "linux-x86_64"}, SOURCE};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir bundle;
    if (c.signature) {
      ASSERT_TRUE(write_release_record(bundle.path(), ReleaseRecord{"1.4.0", *c.signature}));
    }
    const OwnRelease release = own_release(bundle.path(), build);
    EXPECT_EQ(release.version.to_string(), c.version);
    EXPECT_EQ(release.floor, c.floor);
    EXPECT_EQ(release_floor(bundle.path(), build), c.floor);
    EXPECT_EQ(release.installed_signature_id,
              c.installed ? signature_id(*c.signature) : std::nullopt);
  }
}

} // namespace
} // namespace zv::update
