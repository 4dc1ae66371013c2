#include "util/executable_path.h"

#include <system_error>

namespace zv {
namespace {

Result<std::filesystem::path> ask_the_kernel() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return make_error("cannot determine the executable's path: " + ec.message());
  return path;
}

} // namespace

Result<std::filesystem::path> executable_path() {
  // A function-local static is initialised once, by the first caller, even
  // when several threads ask at the same time.
  static const Result<std::filesystem::path> first = ask_the_kernel();
  return first;
}

} // namespace zv
