#pragma once

#include <string_view>

namespace zv::bridge {

// Whether a page URL is served under the shell's local scheme: that scheme
// and its only host, "localhost". The bridge decides with this, from the URI
// the calling document committed with, whether the caller is a local page;
// anything that does not parse, or has another scheme or host, counts as
// remote.
bool is_local_page_url(std::string_view page_url, std::string_view local_scheme);

} // namespace zv::bridge
