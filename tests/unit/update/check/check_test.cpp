/*
 * Runs the update check against scripted HTTP answers, so each outcome depends only on the canned
 * responses and the updater's fields. A test queues responses in a FakeHttp, calls find_update,
 * then looks both at the result and at the requests the fake recorded, since their number shows
 * where the endpoint loop stopped. A result has three forms: an error, success without an offer,
 * and success with one. The later tests cover what can still hold back a newer version: a known
 * signature, an archive address that is not https, or an oversized manifest.
 */
#include "update/check/check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_http.h"
#include "helpers.h"
#include "update/bundle/bundle_files.h"

namespace zv::update {
namespace {

using test::CannedResponse;
using test::FakeHttp;

// The version text must parse, as the result is dereferenced unchecked. The tokens set here give
// the platform keys expected further down: linux-x86_64-app first, then linux-x86_64.
Updater updater_with(std::vector<std::string> endpoints, const char* version = "0.5.0") {
  Updater u;
  u.endpoints = std::move(endpoints);
  u.current_version = *parse_version(version);
  u.os_token = "linux";
  u.arch_token = "x86_64";
  u.bundle_kind = "app";
  u.bundle_path = "/opt/zv/app";
  u.executable_path = "/opt/zv/app/duvidozad-desktop";
  u.pubkey = "PUBKEY";
  return u;
}

// The url and signature stand at the top level, with no platforms object, so the same manifest
// answers for whatever platform asks.
std::string dynamic_manifest(const char* version) {
  return std::string(R"({"version":")") + version +
         R"(","url":"https://dl.test/app.tar.gz","signature":"SIG","notes":"N"})";
}

TEST(CheckTemplate, FillsVariablesInPathAndQuery) {
  auto u = updater_with({}, "0.5.0");
  auto url = request_url_for(
      "https://u.test/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", u);
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(*url, "https://u.test/linux/x86_64/0.5.0?k=app");

  // A plus sign in build metadata must be percent-encoded, as many servers read a bare one in a
  // query as a space. 1.0.0+exp therefore becomes 1.0.0%2Bexp, in the path as well as in the
  // query.
  auto build = updater_with({}, "1.0.0+exp");
  EXPECT_EQ(*request_url_for("https://u.test/{{current_version}}?v={{current_version}}", build),
            "https://u.test/1.0.0%2Bexp?v=1.0.0%2Bexp");

  // An explicit target takes the place of the os token, which is still linux here.
  build.target = "custom";
  EXPECT_EQ(*request_url_for("https://u.test/desktop/latest.json?t={{target}}", build),
            "https://u.test/desktop/latest.json?t=custom");
  // Filling the placeholder is not enough: the finished text must also parse as a URL.
  EXPECT_FALSE(request_url_for("not a url {{target}}", build));
}

TEST(Check, SendsTheStatedHeaders) {
  FakeHttp http;
  // A 204 answer is a successful check without an offer, so the result is true although it holds
  // nothing.
  http.script.push_back({204});
  auto u = updater_with({"https://u.test/latest.json"});
  ASSERT_TRUE(find_update(u, http));
  ASSERT_EQ(http.requests.size(), 1u);
  const auto& req = http.requests[0];
  EXPECT_EQ(req.url, "https://u.test/latest.json");
  EXPECT_EQ(req.user_agent, "duvidozad-shell-updater/1.0.0");
  EXPECT_EQ(req.headers, (Headers{{"Accept", "application/json"}}));

  // A caller's own Accept header is kept as it is.
  http.script.push_back({204});
  // The lower-case name shows that the search for an existing Accept header ignores case; a
  // case-sensitive one would add a second header. The same fake is used again, so this request is
  // the one at index 1.
  u.transport.headers = {{"accept", "text/plain"}, {"X-A", "1"}};
  ASSERT_TRUE(find_update(u, http));
  EXPECT_EQ(http.requests[1].headers, u.transport.headers);
}

// One run of the loop. An empty expect asks only for some error and leaves its text open, which
// suits messages worded by the JSON parser.
struct LoopCase {
  const char* name;
  std::vector<CannedResponse> responses;
  std::size_t endpoints;
  std::string expect; // "offer <version>", "none" or an error message
  std::size_t requests;
};

TEST(Check, EndpointLoop) {
  const std::string valid = dynamic_manifest("0.6.0");
  // A 204, a valid manifest or a JSON syntax error ends the loop; other statuses, connection
  // errors and manifests with bad fields move on to the next endpoint. If none answers well, the
  // last recorded error is returned, and a plain bad status does not overwrite it. The 0.4.0 row
  // fails on its platform although it is older than 0.5.0, so the platform is looked up before
  // versions are compared. Build metadata counts too: 0.5.0+hotfix is offered over 0.5.0.
  const LoopCase cases[] = {
      {"204 ends the check", {{204}, {200, valid}}, 2, "none", 1},
      {"500 then valid", {{500, "oops"}, {200, valid}}, 2, "offer 0.6.0", 2},
      {"only 500", {{500}}, 1, "Could not fetch a valid release JSON from the remote", 1},
      {"404 and 301 skipped",
       {{404}, {301}},
       2,
       "Could not fetch a valid release JSON from the remote",
       2},
      {"connection error kept past a 404",
       {{0, "", {}, "connection refused"}, {404}},
       2,
       "connection refused",
       2},
      {"bad manifest then valid",
       {{200, R"({"version":"0.6"})"}, {200, valid}},
       2,
       "offer 0.6.0",
       2},
      {"bad manifest kept",
       {{200, R"({"url":"https://x.test/","signature":"s"})"}, {500}},
       2,
       "missing field `version`",
       2},
      {"later error replaces earlier",
       {{0, "", {}, "first"}, {200, R"({"version":"1.0.0"})"}},
       2,
       "the `url` field was not set on the updater response",
       2},
      {"syntax error ends at once", {{200, "{not json"}, {200, valid}}, 2, "", 1},
      {"first valid wins", {{200, valid}, {200, dynamic_manifest("9.0.0")}}, 2, "offer 0.6.0", 1},
      {"same version", {{200, dynamic_manifest("0.5.0")}}, 1, "none", 1},
      {"older version", {{200, dynamic_manifest("0.4.9")}}, 1, "none", 1},
      {"rebuild is newer", {{200, dynamic_manifest("0.5.0+hotfix")}}, 1, "offer 0.5.0+hotfix", 1},
      {"v prefix", {{200, dynamic_manifest("vv0.6.0")}}, 1, "offer 0.6.0", 1},
      {"static without our platform, not newer",
       {{200,
         R"({"version":"0.4.0","platforms":{"darwin-aarch64":{"url":"https://x.test/","signature":"s"}}})"}},
       1,
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object",
       1},
      {"static with our platform",
       {{200,
         R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://x.test/a","signature":"s"}}})"}},
       1,
       "offer 0.6.0",
       1},
      {"body split in pieces", {{200, valid, {}, "", 3}}, 1, "offer 0.6.0", 1},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case starts the request count at zero and leaves no unused response
    // behind for the next one.
    FakeHttp http;
    for (const auto& r : c.responses)
      http.script.push_back(r);
    std::vector<std::string> endpoints;
    for (std::size_t i = 0; i < c.endpoints; ++i) {
      endpoints.push_back("https://e" + std::to_string(i) + ".test/latest.json");
    }
    auto result = find_update(updater_with(endpoints), http);
    std::string got;
    // The outer result tells failure from success, the inner optional tells an offer from none;
    // both are folded into one string to compare with the table.
    if (!result) {
      got = result.error().message;
    } else if (!*result) {
      got = "none";
    } else {
      got = "offer " + (*result)->version;
    }
    if (c.expect.empty()) {
      EXPECT_FALSE(result) << c.name;
    } else {
      EXPECT_EQ(got, c.expect) << c.name;
    }
    EXPECT_EQ(http.requests.size(), c.requests) << c.name;
  }
}

TEST(Check, OfferCarriesTheManifestAndTheUpdater) {
  FakeHttp http;
  http.script.push_back(
      {200, R"({"version":"v0.6.0-rc.1","notes":"N","pub_date":"2024-05-01T10:00:00Z",
               "url":"https://dl.test/a.tar.gz","signature":"SIG","x":1})"});
  auto u = updater_with({"https://u.test/latest.json"}, "0.5.0");
  u.transport.headers = {{"X-Token", "t"}};
  auto result = find_update(u, http);
  // Both layers are tested before the double dereference below.
  ASSERT_TRUE(result && *result);
  const UpdateOffer& offer = **result;
  // The offer carries the parsed version without its v, while the raw manifest keeps the text as
  // sent, including the unknown field x.
  EXPECT_EQ(offer.version, "0.6.0-rc.1");
  EXPECT_EQ(offer.current_version, "0.5.0");
  EXPECT_EQ(offer.notes, "N");
  ASSERT_TRUE(offer.date);
  // This is 2024-05-01T10:00:00Z in Unix seconds: 1714521600 for midnight plus 36000 for ten
  // hours.
  EXPECT_EQ(offer.date->unix_seconds, 1714557600);
  EXPECT_EQ(offer.download_url, "https://dl.test/a.tar.gz");
  EXPECT_EQ(offer.signature, "SIG");
  const auto raw = nlohmann::json::parse(offer.raw_manifest);
  EXPECT_EQ(raw["x"], 1);
  EXPECT_EQ(raw["version"], "v0.6.0-rc.1");
  EXPECT_EQ(offer.pubkey, "PUBKEY");
  EXPECT_EQ(offer.bundle_path, "/opt/zv/app");
  EXPECT_EQ(offer.transport.headers, u.transport.headers);
  // What the archive's signed comment will be held to.
  EXPECT_EQ(offer.rules.offered.to_string(), "0.6.0-rc.1");
  EXPECT_EQ(offer.rules.platform_keys,
            (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
  EXPECT_EQ(offer.rules.not_before, u.floor);
}

// A signature text whose signature line names one archive.
std::string signature_of(char archive) {
  // Only the 74-byte line depends on the argument. The comments and the closing 64 bytes are the
  // same in each text, so two ids can differ only through that line.
  return test::base64_encode(
      "untrusted comment: c\n" + test::base64_encode(std::string(74, archive)) +
      "\ntrusted comment: t\n" + test::base64_encode(std::string(64, 'g')) + "\n");
}

// The values are spliced in without JSON escaping, so they must hold no quotes or backslashes.
// Base64 signatures meet that.
std::string manifest_with(const char* version, const std::string& url, const std::string& sig) {
  return std::string(R"({"version":")") + version + R"(","url":")" + url + R"(","signature":")" +
         sig + R"("})";
}

TEST(Check, NeitherTheBuildsOwnArchiveNorOneThatFailedIsOfferedAgain) {
  const std::string failed_sig = signature_of('f');
  const std::string installed_sig = signature_of('i');
  // All these versions are newer than 0.5.0, so a none can come only from the signature. The 0.7.0
  // row matches the failed id although the record says 0.6.0: the id decides, not the number.
  const std::tuple<const char*, const char*, std::string, const char*> rows[] = {
      {"the failed archive", "0.6.0", failed_sig, "none"},
      {"the failed archive under a new number", "0.7.0", failed_sig, "none"},
      // The number an offer that failed was given says nothing: another
      // archive under it may be the real release of that number.
      {"another archive under the failed number", "0.6.0", signature_of('o'), "offer 0.6.0"},
      {"a later release", "0.6.1", signature_of('n'), "offer 0.6.1"},
      // The archive this build came from, under a number it never was.
      {"this build's own archive under a new number", "0.9.0", installed_sig, "none"},
  };
  for (const auto& [why, version, sig, expected] : rows) {
    FakeHttp http;
    http.script.push_back({200, manifest_with(version, "https://dl.test/a.tar.gz", sig)});
    auto u = updater_with({"https://u.test/latest.json"});
    u.failed = FailedUpdate{"0.6.0", *signature_id(failed_sig)};
    u.installed_signature_id = signature_id(installed_sig);
    auto result = find_update(u, http);
    ASSERT_TRUE(result) << why;
    EXPECT_EQ(*result ? "offer " + (*result)->version : "none", expected) << why;
  }
}

TEST(Check, AnArchiveAddressInPlainHttpIsRefused) {
  // The scheme is judged by the flag: http passes once insecure transport is on. The refusal
  // quotes the address, so a log shows which one the manifest gave.
  const std::tuple<const char*, bool, std::string> rows[] = {
      {"http://dl.test/a.tar.gz", false,
       "The update URL http://dl.test/a.tar.gz must use a secure protocol like `https`."},
      {"ftp://dl.test/a.tar.gz", false,
       "The update URL ftp://dl.test/a.tar.gz must use a secure protocol like `https`."},
      {"http://dl.test/a.tar.gz", true, "offer 0.6.0"},
      {"https://dl.test/a.tar.gz", false, "offer 0.6.0"},
  };
  for (const auto& [url, insecure, expected] : rows) {
    FakeHttp http;
    http.script.push_back({200, manifest_with("0.6.0", url, "SIG")});
    auto u = updater_with({"https://u.test/latest.json"});
    u.transport.insecure_transport = insecure;
    auto result = find_update(u, http);
    EXPECT_EQ(result ? "offer " + (*result)->version : result.error().message, expected) << url;
    // The single request is the one for the manifest; the check itself does not fetch the archive.
    EXPECT_EQ(http.requests.size(), 1u);
  }
}

TEST(Check, AnEndlessManifestIsRefused) {
  FakeHttp http;
  // The body is one byte over the limit and comes in pieces of 1 MiB, so the size has to be added
  // up across pieces.
  http.script.push_back({200, std::string(MAX_MANIFEST_BYTES + 1, ' '), {}, "", 1 << 20});
  http.script.push_back({200, dynamic_manifest("0.6.0")});
  auto result = find_update(updater_with({"https://a.test/", "https://b.test/"}), http);
  EXPECT_FALSE(result);
  // The valid manifest at the second endpoint is not asked for: an oversized body ends the check,
  // as a syntax error does.
  EXPECT_EQ(http.requests.size(), 1u);
}

} // namespace
} // namespace zv::update
