/*
 * Opens a path once and checks the open descriptor rather than the name, so the file tested is the
 * file read, then reads it up to a limit.
 */
#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/unique_fd.h"

namespace zv {

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path,
                                                   std::size_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so fstat gets to reject it.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  // One byte past the limit tells a file that grew past it since fstat.
  std::string data(max_bytes + 1, '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  // With max_bytes 4, a 4-byte file stops at done 4 and passes; a longer one fills all 5.
  if (done > max_bytes)
    return std::nullopt;
  data.resize(done);
  return data;
}

} // namespace zv
