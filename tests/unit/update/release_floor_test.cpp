/*
 * Checks the earliest signing time a build accepts, its floor, against the signature record kept
 * in its bundle. The test signs one small archive with varying comments and keys, writes each
 * signature into a fresh bundle and asks release_floor for the result. A signature that verifies
 * and fits the build can lift the floor above the build's source time; otherwise that time stands.
 */
#include "update/release_floor.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/base64.h"
#include "update/bundle_files.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

constexpr std::int64_t SOURCE = 1797000000;

// The floor of a 1.4.0 build whose bundle keeps the signature it was
// installed from, in each form that signature may have reached the bundle.
TEST(ReleaseFloor, OnlyTheBuildsOwnVerifiedSignatureRaisesIt) {
  ScratchDir dir;
  const auto key = MinisignKey::generate(dir.path());
  // A folder of its own keeps the second key pair's files apart from the first.
  fs::create_directories(dir / "other-key");
  const auto other = MinisignKey::generate(dir / "other-key");
  write_file(dir / "archive", "bytes");
  // The archive stays the same for every signature, so the cases differ only in key and comment.
  auto signed_by = [&](const MinisignKey& k, const std::string& comment) {
    return base64_encode(k.sign(dir / "archive", false, comment));
  };
  const std::string own =
      signed_by(key, "timestamp:1797500000\tversion:1.4.0\tplatform:linux-x86_64");
  // The comment of a signature changed by hand: its global signature fails.
  std::string edited = *base64_decode(own);
  // Both times have ten digits and nothing else is touched, so the signed time is the sole change.
  edited.replace(edited.find("1797500000"), 10, "1600000000");

  struct Case {
    const char* name;
    std::optional<std::string> signature; // none: no record at all
    std::int64_t floor;
  };
  // An accepted time gives a floor one second later, 1797500000 becoming 1797500001. A time of
  // 1600000000 lies below SOURCE and cannot lower the floor. A comment that names no version or
  // platform is still accepted, but one that names another is not.
  const Case cases[] = {
      {"installed by hand", std::nullopt, SOURCE},
      {"its own signature", own, 1797500001},
      {"minisign's own comment", signed_by(key, "timestamp:1797600000\tfile:a\thashed"),
       1797600001},
      {"a signature edited to an older time", base64_encode(edited), SOURCE},
      {"another release's signature", signed_by(key, "timestamp:1797700000\tversion:1.3.0"),
       SOURCE},
      {"another platform's signature", signed_by(key, "timestamp:1797700000\tplatform:x-y"),
       SOURCE},
      {"a signature by another key", signed_by(other, "timestamp:1797700000"), SOURCE},
      {"a signature older than the source", signed_by(key, "timestamp:1600000000"), SOURCE},
      {"a signature without a time", signed_by(key, "version:1.4.0"), SOURCE},
      {"not a signature", std::string("bm90IGEgc2lnbmF0dXJl"), SOURCE},
  };
  const OwnBuild build{
      key.pubkey_text(), *parse_version("1.4.0"), {"linux-x86_64-app", "linux-x86_64"}, SOURCE};
  for (const auto& c : cases) {
    // A new folder for each case, so the case without a record cannot find one left by another.
    ScratchDir bundle;
    if (c.signature) {
      ASSERT_TRUE(write_release_record(bundle.path(), ReleaseRecord{"1.4.0", *c.signature}));
    }
    EXPECT_EQ(release_floor(bundle.path(), build), c.floor) << c.name;
  }
}

} // namespace
} // namespace zv::update
