#pragma once

// One running copy per user: the first launch listens on a Unix-domain socket
// at the rendezvous path; later launches connect, hand over their working
// directory and arguments, and end.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/handoff_message.h"
#include "util/unique_fd.h"

namespace zv::desktop {

struct ListenerLimits {
  // A sender that neither finishes nor closes would otherwise hold the loop,
  // which serves one connection at a time, for ever.
  std::chrono::milliseconds receive_deadline{5000};
  // A launch sends a working directory and a handful of arguments; anything
  // this large is not a hand-off and is dropped.
  std::size_t max_message_bytes = 1024 * 1024;
};

// The running copy's side: owns the listening socket.
class SingleInstanceListener {
public:
  using Callback = std::function<void(const HandoffMessage& message)>;

  // Takes over the listening socket `fd`.
  SingleInstanceListener(int fd, std::string path, ListenerLimits limits);
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

  // Accepts and serves connections one at a time until stop() is called. It
  // blocks, so it runs on a worker of its own; the callback runs there too.
  void run(const Callback& callback);
  // Makes run() return; safe from any thread.
  void stop();

  const std::string& path() const { return m_path; }
  int fd() const { return m_fd.get(); }

private:
  void serve(int connection, const Callback& callback) const;

  UniqueFd m_fd;
  std::string m_path;
  ListenerLimits m_limits;
  std::atomic<bool> m_stopping{false};
};

enum class ProbeOutcome {
  HandedOff, // another copy runs and has the message: end with status 0
  Listening, // this copy is the running one: start the listener's loop
  Alone,     // neither: run as an ordinary copy
};

struct ProbeResult {
  ProbeOutcome outcome = ProbeOutcome::Alone;
  std::shared_ptr<SingleInstanceListener> listener; // set when Listening
};

// Runs before any toolkit is initialised. Connects to `path`; on success sends
// the message and reports HandedOff. When nothing listens there (no file, or a
// file left by a copy that crashed), takes the path over and listens. The
// socket file is made owner-only, and both sides check that the peer runs as
// the same user: a copy of another user is neither sent to nor listened to.
ProbeResult probe_single_instance(const std::string& path, const HandoffMessage& message,
                                  ListenerLimits limits = {});

// The launcher's probe: the socket in this user's own folder (see
// user_rendezvous_path), and this launch's working directory, arguments and
// activation token as the message. Without a safe folder the launch runs
// alone. `path` is set to the socket's path when there is one.
ProbeResult probe_this_launch(std::string_view identifier, int argc, const char* const* argv,
                              std::string& path);

// Removes the socket file at exit; errors are of no interest then. Only the
// copy that listens may call it: the file of a running copy is not another
// copy's to remove.
void remove_rendezvous(const std::string& path);

} // namespace zv::desktop
