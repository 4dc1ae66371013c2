#include "url/url.h"

#include "url/scheme.h"

namespace zv::url {

bool Url::is_special() const {
  return detail::is_special_scheme(scheme);
}

std::string Url::pathname() const {
  if (has_opaque_path)
    return opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  } else if (!has_opaque_path && path.size() > 1 && path.front().empty()) {
    // Without this marker "web+demo:/.//not-a-host/" would be read back with
    // "not-a-host" as its host.
    out += "/.";
  }
  out += pathname();
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL without a registry entry takes the origin of the URL it
    // wraps, but only for the fetchable http(s) schemes.
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https"))
      return inner->origin();
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    return scheme_host_port();
  }
  return "null";
}

std::string Url::scheme_host_port() const {
  if (!host)
    return {};
  std::string out = scheme;
  out += "://";
  out += *host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  return out;
}

} // namespace zv::url
