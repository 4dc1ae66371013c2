// Feeds arbitrary request URLs to the local scheme's path mapping and to the
// full response path, checking the properties every answer must have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "pages/local_scheme.h"
#include "pages/request_path.h"
#include "util/utf8.h"

namespace {

void require(bool condition) {
  if (!condition)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zv::core::ShellConfig config = *zv::core::build_shell_config();
  static const std::string origin = zv::pages::local_origin(config.local_scheme);

  const std::string raw(reinterpret_cast<const char*>(data), size);
  // Half the inputs are put under the local origin so that the paths past it
  // are explored, not only the prefix check.
  const std::string url = (size > 0 && data[0] & 1) ? origin + raw : raw;

  const std::string path = zv::pages::request_to_path(url, origin);
  require(zv::replace_invalid_utf8(path) == path);
  for (const auto& candidate : zv::pages::lookup_candidates(path))
    require(candidate[0] == '/');

  const auto response = zv::pages::serve_local(config, {url, "o"});
  if (response.status == 500) {
    require(response.body == "asset not found: " + path);
  } else {
    require(response.status == 200);
    require(response.headers.size() == 3);
  }
  return 0;
}
