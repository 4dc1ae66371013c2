#include "pages/request_path.h"

#include "util/ascii.h"

#include "url/url.h"
#include "util/utf8.h"

namespace zv::pages {

std::string request_to_path(std::string_view url, std::string_view local_origin) {
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  // The origin counts only as a whole: "localhostile/x" is another host, and
  // is left in place so that its lookup misses.
  if (rest.size() >= local_origin.size() &&
      ascii_iequals(rest.substr(0, local_origin.size()), local_origin) &&
      (rest.size() == local_origin.size() || rest[local_origin.size()] == '/')) {
    rest.remove_prefix(local_origin.size());
  }
  if (!rest.empty() && rest.back() == '/')
    rest.remove_suffix(1);
  std::string path = replace_invalid_utf8(url::percent_decode(rest));
  if (path.empty())
    return "index.html";
  // The first character is normally the "/"; when the URL was not under the
  // local origin it may be longer than one byte, and all of it goes so the
  // path stays valid UTF-8.
  std::size_t first = 1;
  while (first < path.size() && (static_cast<unsigned char>(path[first]) & 0xC0) == 0x80)
    ++first;
  path.erase(0, first);
  return path;
}

std::array<std::string, 4> lookup_candidates(std::string_view path) {
  const std::string p(path);
  return {"/" + p, "/" + p + ".html", "/" + p + "/index.html", "/index.html"};
}

} // namespace zv::pages
