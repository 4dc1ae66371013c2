/*
 * Exercises the curl client, the update check and the installer over real TLS connections to a
 * local server. The suite first makes a throwaway authority and a server certificate, then starts
 * a Python process and learns its port from a pipe. Tests put files in its www folder with serve
 * and reach them under /files/, while other paths make it answer with a status, a redirect or a
 * slow body. The server and folder are shared by the whole suite, so each test writes the files it
 * relies on.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "helpers.h"
#include "update/bundle/bundle_files.h"
#include "update/check/check.h"
#include "update/check/http_curl.h"
#include "update/install/install.h"

// POSIX leaves this declaration to the program. It is handed to the spawned server so that the
// child gets the same environment as the test.
extern char** environ;

namespace zv::update {
namespace {

using namespace zv::update::test;

// A local HTTPS server (tests/fixtures/update/https_server.py) with a
// certificate from a throwaway authority made by openssl for this run.
class LocalHttps : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_dir = new ScratchDir();
    const std::string d = s_dir->path().string();
    // The steps are joined with && so that the first failure stops the chain and gives the exit
    // status. The server certificate names the IP address as its only subject alternative name,
    // which the host name test relies on.
    const std::string cmd =
        "cd '" + d +
        "' && mkdir www && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
        "-out ca.pem -days 2 -subj /CN=zv-update-test-ca && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key "
        "-out srv.csr -subj /CN=127.0.0.1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext && "
        "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
        "-days 2 -extfile ext";
    // The parentheses make the redirection cover the whole chain, not just its last command.
    ASSERT_EQ(sh("(" + cmd + ") >/dev/null 2>&1"), 0) << "openssl failed";
    start_server();
  }

  static void start_server() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    // In the child the pipe's write end becomes standard output, where the server prints its port.
    // The read end is closed there because only the test reads.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script =
        std::string(ZV_SOURCE_DIR) + "/tests/fixtures/update/https_server.py";
    const std::string cert = (*s_dir / "srv.pem").string(), key = (*s_dir / "srv.key").string(),
                      www = (*s_dir / "www").string();
    // The spawn call wants pointers to mutable characters but does not change them. The strings
    // behind them are locals that must live until the call returns.
    std::vector<char*> argv{const_cast<char*>("python3"),    const_cast<char*>(script.c_str()),
                            const_cast<char*>(cert.c_str()), const_cast<char*>(key.c_str()),
                            const_cast<char*>(www.c_str()),  nullptr};
    int rc = ::posix_spawnp(&s_pid, "python3", &actions, nullptr, argv.data(), environ);
    // The parent's copy of the write end is closed next. If it stayed open, a server that died
    // early would never cause an end of file, and the loop below would sit out its timeout.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0);
    // The server prints its port once it listens; wait for it, but not forever.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // The line may come in several pieces, so they are gathered until a newline shows up. Each
    // wait lasts at most 20 seconds; a timeout, an error or an end of file leaves the line
    // incomplete, which the assertion below reports.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0)
        break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(line.find('\n'), std::string::npos) << "the test server did not start";
    // The conversion stops at the newline, so 43210 followed by a line break gives 43210.
    s_port = std::stoi(line);
  }

  static void TearDownTestSuite() {
    // The process id stays -1 if the server was not spawned, and kill with -1 would signal every
    // process the user may signal. Waiting after the signal reaps the child and lets it finish
    // before its folder is deleted.
    if (s_pid > 0) {
      ::kill(s_pid, SIGTERM);
      ::waitpid(s_pid, nullptr, 0);
    }
    delete s_dir;
  }

  static std::string url(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(s_port) + path;
  }

  static std::unique_ptr<HttpClient> client() {
    // The client is given the throwaway authority, without which it would reject the server's
    // certificate.
    return make_curl_client(CurlOptions{(*s_dir / "ca.pem").string(), 30000});
  }

  // No key or bundle path is set: the check makes its offer without them, and only the install
  // test needs real ones, which it sets on the offer itself.
  static Updater updater(std::vector<std::string> endpoints) {
    Updater u;
    u.endpoints = std::move(endpoints);
    u.current_version = *parse_version("0.5.0");
    u.os_token = "linux";
    u.arch_token = "x86_64";
    u.bundle_kind = "app";
    return u;
  }

  static void serve(const std::string& name, const std::string& content) {
    // The folder outlives a single test, so a file of the same name from an earlier test is
    // overwritten here.
    write_file(*s_dir / "www" / name, content);
  }

  static std::string manifest(const std::string& version) {
    return R"({"version":")" + version + R"(","url":")" + url("/files/archive.tar.gz") +
           R"(","signature":"c2ln"})";
  }

  static inline ScratchDir* s_dir = nullptr;
  static inline pid_t s_pid = -1;
  static inline int s_port = 0;
};

// Folds the three results into one string. Errors get a prefix, so a test can ask for any failure
// without fixing curl's wording.
std::string outcome(const Result<std::optional<UpdateOffer>>& r) {
  if (!r)
    return "error: " + r.error().message;
  return *r ? "offer " + (*r)->version : "none";
}

// Finds a port that refuses connections: the zero port in the address lets the kernel choose a
// free one, getsockname reads it back, and the socket is closed without ever listening.
int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST_F(LocalHttps, SendsTheStatedRequest) {
  HttpRequest req{url("/headers"),
                  {{"Accept", "application/json"}, {"X-Extra", "1"}},
                  UPDATE_USER_AGENT,
                  {},
                  std::nullopt};
  std::string body;
  int status = 0;
  // The callbacks write to locals by reference, so get must be done with them when it returns.
  // Returning true from the first lets the body follow.
  Status s = client()->get(
      req,
      [&](const HttpResponse& h) {
        status = h.status;
        return true;
      },
      [&](std::string_view piece) -> Status {
        body.append(piece);
        return {};
      });
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(status, 200);
  auto headers = nlohmann::json::parse(body);
  EXPECT_EQ(headers["user-agent"], "duvidozad-shell-updater/1.0.0");
  EXPECT_EQ(headers["accept"], "application/json");
  EXPECT_EQ(headers["x-extra"], "1");
  // Without this header the server is not invited to compress, so the bytes received are the
  // file's own bytes.
  EXPECT_FALSE(headers.contains("accept-encoding"));
}

TEST_F(LocalHttps, CheckAgainstARealServer) {
  serve("manifest.json", manifest("0.6.0"));
  const std::string refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  // The 204 row must give none although a valid manifest waits at the second endpoint. Ten
  // redirects are still followed; the eleven tried further down are one too many.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{url("/status/204"), url("/files/manifest.json")}, "none"},
      {{url("/status/500"), url("/files/manifest.json")}, "offer 0.6.0"},
      {{url("/status/500")}, "error: Could not fetch a valid release JSON from the remote"},
      {{url("/redirect/3/manifest.json")}, "offer 0.6.0"},
      {{url("/redirect/10/manifest.json")}, "offer 0.6.0"},
  };
  for (const auto& [endpoints, expected] : rows) {
    auto http = client();
    EXPECT_EQ(outcome(find_update(updater(endpoints), *http)), expected) << endpoints[0];
  }

  auto http = client();
  // A refused connection is remembered past a later 404.
  std::string refused_outcome = outcome(find_update(updater({refused, url("/status/404")}), *http));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // What follows the address is left open.
  EXPECT_EQ(refused_outcome.rfind("error: error sending request for url (" + refused + ")", 0), 0u)
      << refused_outcome;
  std::string too_many = outcome(find_update(updater({url("/redirect/11/manifest.json")}), *http));
  EXPECT_EQ(too_many.rfind("error: ", 0), 0u) << too_many;
}

TEST_F(LocalHttps, CertificateAndHostNameAreVerified) {
  serve("manifest.json", manifest("0.6.0"));
  // The certificate names 127.0.0.1 only.
  const std::string by_name =
      "https://localhost:" + std::to_string(s_port) + "/files/manifest.json";
  auto http = client();
  EXPECT_EQ(outcome(find_update(updater({by_name}), *http)).rfind("error: ", 0), 0u);
  // The same client serves both calls. The leniency travels with the updater's transport settings,
  // so it holds for that check and does not stay with the client.
  Updater lax = updater({by_name});
  lax.transport.accept_invalid_hostnames = true;
  EXPECT_EQ(outcome(find_update(lax, *http)), "offer 0.6.0");

  // Without the test authority the system store does not know the server.
  auto system_store = make_curl_client(CurlOptions{std::nullopt, 30000});
  EXPECT_EQ(outcome(find_update(updater({url("/files/manifest.json")}), *system_store))
                .rfind("error: ", 0),
            0u);
  // Here too only the updater changes: the client still lacks the test authority, and the offer
  // comes through because certificate errors are accepted for this check.
  Updater trusting = updater({url("/files/manifest.json")});
  trusting.transport.accept_invalid_certs = true;
  EXPECT_EQ(outcome(find_update(trusting, *system_store)), "offer 0.6.0");
}

TEST_F(LocalHttps, DownloadVerifyAndInstall) {
  ScratchDir work;
  auto key = MinisignKey::generate(work.path());
  // This script is the program the start check will launch; it exits with 0 at once, which counts
  // as a good start. It needs the execute bit set below, and tar carries that bit into the
  // archive.
  write_file(work / "src/New.app/run", "#!/bin/sh\nexit 0\n");
  ::chmod((work / "src/New.app/run").c_str(), 0755);
  write_file(work / "src/New.app/Contents/MacOS/x", "new build");
  // The -C option makes the paths in the archive begin with New.app instead of the scratch
  // folder's full path.
  ASSERT_EQ(sh("tar -czf '" + (work / "a.tar.gz").string() + "' -C '" + (work / "src").string() +
               "' New.app"),
            0);
  const std::string archive = read_file(work / "a.tar.gz");
  serve("archive.tar.gz", archive);

  UpdateOffer offer;
  offer.download_url = url("/files/archive.tar.gz");
  // The signature file's text is wrapped in base64 once more, the form in which an offer carries
  // it.
  offer.signature = base64_encode(key.sign(work / "a.tar.gz"));
  offer.pubkey = key.pubkey_text();
  offer.bundle_path = work / "Installed.app";
  offer.version = "0.6.0";
  offer.rules = ReleaseRules{*parse_version("0.6.0"), {"linux-x86_64"}, 1700000000};
  // Sets up an earlier installation at the target: the marker file and an old copy of the file
  // whose content later proves the replacement.
  write_file(offer.bundle_path / BUNDLE_MARKER, "");
  write_file(offer.bundle_path / "Contents/MacOS/x", "old build");

  auto http = client();
  std::size_t received = 0;
  std::optional<std::uint64_t> total;
  int finished = 0;
  InstallOptions options;
  options.bundle_path = offer.bundle_path;
  options.program = ProgramFiles{"run", {}};
  options.check_start = [](const fs::path& launcher) {
    return run_start_check(launcher, std::nullopt);
  };
  Status s = fetch_and_apply_update(
      offer, *http,
      [&](std::size_t n, std::optional<std::uint64_t> t) {
        // Each call brings the size of one new piece, not a running sum, so the test adds them up
        // and compares the sum with the archive.
        received += n;
        total = t;
      },
      [&] { ++finished; }, options);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(received, archive.size());
  // Comparing the optional with a number also fails when no total was reported, so this covers
  // both presence and value.
  EXPECT_EQ(total, archive.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(read_file(offer.bundle_path / "Contents/MacOS/x"), "new build");
  EXPECT_EQ(read_release_record(offer.bundle_path)->version, "0.6.0");

  offer.download_url = url("/status/404");
  // Both callbacks may be null when the caller wants no progress.
  auto missing = fetch_update(offer, *http, nullptr, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "`Download request failed with status: 404 Not Found`");

  offer.download_url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/a";
  auto refused = fetch_update(offer, *http, nullptr, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
  // A bad status gives a message wrapped in backquotes, as above, while a failed connection passes
  // its text on without them. The two checks keep these forms apart.
  EXPECT_NE(refused.error().message.front(), '`');
  EXPECT_NE(refused.error().message.back(), '`');
}

TEST_F(LocalHttps, ManifestsAndDownloadsStayOnHttps) {
  serve("manifest.json", manifest("0.6.0"));
  serve("archive.tar.gz", "bytes");
  // A manifest redirected to plain http is refused as an archive is: anyone
  // on that hop could offer any archive ever signed, under any number.
  {
    auto http = client();
    const std::string check = outcome(find_update(updater({url("/plain/manifest.json")}), *http));
    EXPECT_EQ(check.rfind("error: error sending request for url (", 0), 0u) << check;
    // Naming the protocol shows that the redirect's scheme caused the failure, not a missing file
    // or a bad certificate.
    EXPECT_NE(check.find("Protocol \"http\""), std::string::npos) << check;
  }
  UpdateOffer offer;
  // The address is all this offer needs, as the fetch fails before any archive arrives that a key
  // or signature could be held against.
  offer.download_url = url("/plain/archive.tar.gz");
  auto http = client();
  // A redirect to plain http is not followed, wherever it points.
  auto refused = fetch_update(offer, *http, nullptr, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("Protocol \"http\""), std::string::npos)
      << refused.error().message;
  // With the insecure-transport setting on, curl follows it (and fails on a
  // TLS port spoken to in the clear).
  offer.transport.insecure_transport = true;
  auto followed = fetch_update(offer, *http, nullptr, nullptr);
  ASSERT_FALSE(followed);
  EXPECT_EQ(followed.error().message.find("Protocol \"http\""), std::string::npos)
      << followed.error().message;
  // An archive address in plain http is refused before any request.
  offer.transport.insecure_transport = false;
  // This is the server's real port and an existing file, so only the scheme can be the reason for
  // the refusal. The message is the updater's own, not curl's.
  offer.download_url = "http://127.0.0.1:" + std::to_string(s_port) + "/files/archive.tar.gz";
  auto plain = fetch_update(offer, *http, nullptr, nullptr);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message,
            "The update URL " + offer.download_url + " must use a secure protocol like `https`.");
}

TEST_F(LocalHttps, AnEndlessDownloadStopsAtTheLimit) {
  UpdateOffer offer;
  offer.download_url = url("/slow");
  auto http = client();
  // The last argument lowers the size limit to 64 * 1024 = 65536 bytes, the number quoted in the
  // message, so the test need not wait for a huge body.
  auto r = fetch_update(offer, *http, nullptr, nullptr, 64 * 1024);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the update archive is larger than the limit of 65536 bytes");
}

} // namespace
} // namespace zv::update
