#pragma once

#include <string_view>

namespace zv {

// Ends the process at once with `status`, after writing `message` (when not
// empty) and a line feed to standard error and flushing every stream. No
// static destructor runs: workers may still be blocked (the single-instance
// accept loop always is) on objects those destructors would tear down. Every
// end of the shell's own process goes through here.
[[noreturn]] void exit_now(int status, std::string_view message = {});

} // namespace zv
