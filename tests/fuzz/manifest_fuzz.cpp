// Feeds arbitrary bytes to the update manifest reader, as the update service
// could send them, then chooses this platform's archive from what was read.
// Beyond not crashing: the reader accepts as JSON only what the JSON library
// accepts, and a manifest it reads is complete in one of its two forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/release/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = zv::update::parse_manifest(text);
  if (!document)
    return 0;
  if (!nlohmann::json::accept(text))
    std::abort();
  if (!document->manifest)
    return 0;
  const auto& manifest = *document->manifest;
  if (manifest.platforms.has_value() == manifest.dynamic.has_value())
    std::abort();
  for (const char* target : {"custom", "linux-x86_64"}) {
    (void)zv::update::choose_platform(manifest, {"linux", "x86_64", "app", target});
  }
  auto chosen = zv::update::choose_platform(manifest, {"linux", "x86_64", "app", std::nullopt});
  if (manifest.dynamic && !chosen)
    std::abort();
  return 0;
}
