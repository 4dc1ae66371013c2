// Feeds arbitrary bytes to the URL parser. Bytes before the first newline are
// the input; the rest, if any, is parsed as the base. Beyond not crashing, a
// parsed URL must serialize to text that parses back to the same URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check_round_trip(const zv::url::Url& url) {
  const std::string href = url.href();
  auto again = zv::url::parse(href);
  if (!again || !(*again == url) || again->href() != href)
    std::abort();
  (void)url.origin();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view input = bytes.substr(0, newline);

  (void)zv::url::percent_decode(input);
  (void)zv::url::domain_to_ascii(input);

  auto url = zv::url::parse(input);
  if (url)
    check_round_trip(*url);
  if (newline != std::string_view::npos) {
    auto base = zv::url::parse(bytes.substr(newline + 1));
    if (base) {
      check_round_trip(*base);
      auto relative = zv::url::parse(input, &*base);
      if (relative)
        check_round_trip(*relative);
    }
  }
  return 0;
}
