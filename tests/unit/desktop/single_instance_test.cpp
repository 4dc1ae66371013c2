/*
 * Checks that a second launch passes its arguments to the first over a Unix socket, and that the
 * listener copes with stale files, bad input, slow clients and other users. A probe of the path
 * either starts listening, hands its message off, or reports that the copy should run alone. The
 * fixture probes once to become the first copy, runs the listener on a thread and collects
 * messages under a mutex; tests then probe again or write raw bytes. The last test runs the accept
 * loop through a fake application instead.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "desktop/second_instance.h"
#include "desktop/single_instance.h"
#include "support/fake_app.h"
#include "support/scratch_dir.h"

namespace zv::desktop {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Returns a descriptor that the caller must close, or -1 if the connection fails.
int connect_raw(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address starts zeroed and at most its size less one is copied, so the path stays
  // terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An ASSERT here leaves only this helper, not the test that called it. Closing the socket ends the
// stream, so the listener need not wait for more bytes.
void send_and_close(const std::string& path, const std::string& bytes) {
  const int fd = connect_raw(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class SingleInstance : public ::testing::Test {
protected:
  void SetUp() override { path = (dir / "si.sock").string(); }
  // The order matters: run has to be told to stop before the join, or the join would wait on it.
  // Both checks allow for tests that never call start.
  void TearDown() override {
    if (listener) {
      listener->stop();
    }
    if (loop.joinable()) {
      loop.join();
    }
  }

  // The first probe of a free path makes this process the listener. If that fails, the ASSERT
  // returns before a thread exists, and TearDown has nothing to join.
  void start(ListenerLimits limits = {}) {
    auto probed = probe_single_instance(path, {{"first"}, "/first"}, limits);
    ASSERT_EQ(probed.outcome, ProbeOutcome::Listening);
    listener = probed.listener;
    loop = std::thread([this] {
      listener->run([this](const HandoffMessage& message) {
        const std::lock_guard lock(mutex);
        received.push_back(message);
        changed.notify_all();
      });
    });
  }

  // The count is tested under the lock before any waiting, so messages that came earlier are not
  // missed. Returns false if the time runs out first.
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return received.size() >= count; });
  }

  std::vector<HandoffMessage> messages() {
    const std::lock_guard lock(mutex);
    return received;
  }

  test::ScratchDir scratch{"zv-si"};
  std::filesystem::path dir = scratch.path();
  std::string path;
  std::shared_ptr<SingleInstanceListener> listener;
  std::thread loop;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<HandoffMessage> received;
};

TEST_F(SingleInstance, SecondLaunchHandsOffToTheFirst) {
  start();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the socket must be owner-only";

  const auto second = probe_single_instance(
      path, {{"/usr/bin/duvidozad-desktop", "duvidozad://a/b"}, "/work", "launcher-3_TIME77"});
  EXPECT_EQ(second.outcome, ProbeOutcome::HandedOff);
  EXPECT_EQ(second.listener, nullptr);
  // A message larger than the 8 KiB write buffer arrives whole.
  const std::string big(20000, 'x');
  EXPECT_EQ(probe_single_instance(path, {{"p", big}, ""}).outcome, ProbeOutcome::HandedOff);

  // HandedOff says only that the message was passed on, not that the callback has run, so the test
  // waits before it reads.
  ASSERT_TRUE(wait_for_messages(2));
  const auto got = messages();
  EXPECT_EQ(got[0],
            (HandoffMessage{
                {"/usr/bin/duvidozad-desktop", "duvidozad://a/b"}, "/work", "launcher-3_TIME77"}));
  EXPECT_EQ(got[1], (HandoffMessage{{"p", big}, ""}));
}

TEST_F(SingleInstance, StaleSocketFileIsTakenOver) {
  // A copy that crashed leaves its socket file with nobody listening.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // Bound but never listening. Closing the descriptor leaves the file in place, and a connection
  // to it is then refused.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);
  ASSERT_TRUE(std::filesystem::exists(path));

  start();
  EXPECT_EQ(probe_single_instance(path, {{"p"}, "/w"}).outcome, ProbeOutcome::HandedOff);
  ASSERT_TRUE(wait_for_messages(1));

  remove_rendezvous(path);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The three paths fail in different ways: a parent that is a file, a folder that does not exist,
// and a path of 205 characters, too long for a socket address. Each must let the copy run alone
// and not stop it.
TEST_F(SingleInstance, OtherConnectErrorsRunAlone) {
  EXPECT_EQ(probe_single_instance("/etc/passwd/x.sock", {{"p"}, ""}).outcome, ProbeOutcome::Alone);
  EXPECT_EQ(probe_single_instance((dir / "missing" / "x.sock").string(), {{"p"}, ""}).outcome,
            ProbeOutcome::Alone);
  EXPECT_EQ(probe_single_instance("/tmp/" + std::string(200, 'a'), {{"p"}, ""}).outcome,
            ProbeOutcome::Alone);
}

TEST_F(SingleInstance, BadMessagesAreDroppedAndTheLoopGoesOn) {
  ListenerLimits limits;
  limits.max_message_bytes = 1024;
  start(limits);
  // The s suffix keeps the zero bytes, where a plain literal would end at the first one.
  send_and_close(path, "d\0\0\xFF\xFE"s);                  // not UTF-8
  // Three bytes and 2000 letters make 2003, over the limit of 1024 set above.
  send_and_close(path, "d\0\0"s + std::string(2000, 'a')); // over the cap
  send_and_close(path, "no separator");
  // Waiting here fixes the order, so the message from /ok is the second one.
  ASSERT_TRUE(wait_for_messages(1));
  EXPECT_EQ(probe_single_instance(path, {{"p"}, "/ok"}).outcome, ProbeOutcome::HandedOff);
  ASSERT_TRUE(wait_for_messages(2));
  const auto got = messages();
  ASSERT_EQ(got.size(), 2u);
  // Of the three raw sends, only the one without a separator gets through, as a message with one
  // empty argument and an empty folder.
  EXPECT_EQ(got[0], (HandoffMessage{{""}, ""}));
  EXPECT_EQ(got[1], (HandoffMessage{{"p"}, "/ok"}));
}

TEST_F(SingleInstance, SilentClientDoesNotHoldTheLoopBeyondTheDeadline) {
  ListenerLimits limits;
  limits.receive_deadline = 300ms;
  start(limits);
  const int silent = connect_raw(path);
  ASSERT_GE(silent, 0);
  // The socket stays open after half a message, so only the 300 ms deadline can free the loop for
  // the next client. The 5 s wait below leaves ample room for that.
  ASSERT_EQ(::send(silent, "half", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(probe_single_instance(path, {{"p", "duvidozad://x"}, "/w"}).outcome,
            ProbeOutcome::HandedOff);
  ASSERT_TRUE(wait_for_messages(1, 5s)) << "the later hand-off was never served";
  EXPECT_EQ(messages()[0], (HandoffMessage{{"p", "duvidozad://x"}, "/w"}));
  ::close(silent);
}

TEST_F(SingleInstance, PeerOfAnotherUserIsNeitherServedNorSentTo) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  start();
  // Loosen the file and its folder as a careless or hostile set-up might, so
  // that only the credential checks stand in the way.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit so that it does not run the test program's exit handlers. Codes
  // 10 to 12 tell the parent which step failed.
  if (child == 0) {
    // The group has to change first, because after setuid the process may no longer change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(10);
    }
    // As a second launch: the listener is not ours, so nothing is sent.
    if (probe_single_instance(path, {{"p"}, "/foreign"}).outcome != ProbeOutcome::Alone) {
      ::_exit(11);
    }
    // As a raw client: the listener must drop what it gets.
    const int fd = connect_raw(path);
    if (fd < 0) {
      ::_exit(12);
    }
    const std::string message = "/foreign\0\0p\0duvidozad://evil"s;
    (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // This hand-off shows that the listener still serves its own user. It comes after the foreign
  // client, so a total of one message means that the foreign one was dropped.
  EXPECT_EQ(probe_single_instance(path, {{"p"}, "/mine"}).outcome, ProbeOutcome::HandedOff);
  ASSERT_TRUE(wait_for_messages(1));
  const auto got = messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "/mine");
}

TEST_F(SingleInstance, AcceptLoopOnTheWorkerPoolShowsMainAndRoutesLinks) {
  auto app = test::FakeApp::create();
  app->set_spawn_mode(test::FakeApp::SpawnMode::Thread);
  app->add_window("main");
  // The probe is made here and not through start, because start_accept_loop runs the listener
  // itself. The fixture's listener stays null, so this test has to stop and join on its own.
  auto probed = probe_single_instance(path, {{"first"}, "/first"});
  ASSERT_EQ(probed.outcome, ProbeOutcome::Listening);
  start_accept_loop(app, probed.listener, [this](const url::Url& u) {
    const std::lock_guard lock(mutex);
    received.push_back({{u.href()}, ""});
    changed.notify_all();
  });
  // Only the two links reach the callback; the program path in front of them does not.
  EXPECT_EQ(probe_single_instance(
                path, {{"/usr/bin/duvidozad-desktop", "duvidozad://a/1", "duvidozad://b/2"}, "/w"})
                .outcome,
            ProbeOutcome::HandedOff);
  // The worker hands the message to the loop, which acts on it.
  for (int i = 0; i < 1000 && app->posted_pending() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(messages().empty()) << "the worker acted on the message itself";
  // One posted task covers the whole message, both links as well as showing and focusing the
  // window.
  EXPECT_EQ(app->run_posted(), 1u);
  ASSERT_TRUE(wait_for_messages(2));
  EXPECT_EQ(messages(),
            (std::vector<HandoffMessage>{{{"duvidozad://a/1"}, ""}, {{"duvidozad://b/2"}, ""}}));
  EXPECT_EQ(app->requests(), (std::vector<std::string>{"main:show", "main:focus"}));
  // Stop comes before the join, since the spawned thread is still in the accept loop.
  probed.listener->stop();
  app->join_spawned();
}

} // namespace
} // namespace zv::desktop
