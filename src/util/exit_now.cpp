/*
 * Ends the process after writing held-back log counts, then the message, because _Exit itself
 * flushes no stream.
 */
#include "util/exit_now.h"

#include <cstdio>
#include <cstdlib>

#include "util/log.h"

namespace zv {

void exit_now(int status, std::string_view message) {
  log::flush();
  if (!message.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

} // namespace zv
