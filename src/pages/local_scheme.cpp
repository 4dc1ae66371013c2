#include "pages/local_scheme.h"

#include "pages/csp.h"
#include "pages/request_path.h"
#include "url/url.h"
#include "util/utf8.h"

namespace zv::pages {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The store holds only HTML today; the other types keep a file that is added
// later from being sent with a wrong type.
std::string_view media_type(std::string_view key) {
  if (ends_with(key, ".html"))
    return "text/html";
  if (ends_with(key, ".js"))
    return "text/javascript";
  if (ends_with(key, ".css"))
    return "text/css";
  if (ends_with(key, ".svg"))
    return "image/svg+xml";
  if (ends_with(key, ".png"))
    return "image/png";
  if (ends_with(key, ".json"))
    return "application/json";
  return "application/octet-stream";
}

// The origin the web engine gives the page of the requesting web view: the
// scheme, host and port of its first page, also for the private scheme.
std::string requester_origin(const platform::SchemeRequest& request) {
  auto first = url::parse(request.webview_url);
  return first ? first->scheme_host_port() : std::string();
}

platform::SchemeResponse failure(const platform::SchemeRequest& request, std::string body) {
  platform::SchemeResponse r;
  r.status = 500;
  r.headers = {{"Access-Control-Allow-Origin", requester_origin(request)},
               {"Content-Type", "text/plain"}};
  r.body = std::move(body);
  return r;
}

} // namespace

std::string local_origin(std::string_view scheme) {
  return std::string(scheme) + "://localhost";
}

platform::SchemeResponse serve_page(const PageStore& store, std::string_view policy,
                                    std::string_view origin, const platform::SchemeRequest& request,
                                    const NonceSource& nonces) {
  const std::string path = request_to_path(request.url, origin);
  const StoredPage* hit = nullptr;
  for (const auto& candidate : lookup_candidates(path)) {
    if ((hit = store.find(candidate)))
      break;
  }
  if (!hit)
    return failure(request, "asset not found: " + path);
  auto bytes = PageStore::decompress(*hit);
  // A stream that does not decode is a fault of the build, not of the
  // request; it is reported apart from a missing page.
  if (!bytes)
    return failure(request, "asset could not be decoded: " + path);

  platform::SchemeResponse r;
  r.status = 200;
  r.headers.emplace_back("Access-Control-Allow-Origin", requester_origin(request));
  r.headers.emplace_back("Content-Type", std::string(media_type(hit->key)));
  if (!ends_with(hit->key, ".html")) {
    r.body = std::move(*bytes);
    return r;
  }

  std::string text = replace_invalid_utf8(std::move(*bytes));
  CspMap csp = parse_csp(policy);
  const auto& placeholders = store.placeholders();
  const struct {
    const char* directive;
    std::string_view placeholder;
    HashKind kind;
  } kinds[] = {{"script-src", placeholders.script, HashKind::Script},
               {"style-src", placeholders.style, HashKind::Style}};
  for (const auto& k : kinds) {
    auto made = fill_nonces(text, k.placeholder, nonces);
    extend_directive(csp, k.directive, made, k.kind, hit->hashes);
    extend_directive(csp, k.directive, {}, k.kind, store.global_hashes());
  }
  r.headers.emplace_back("Content-Security-Policy", serialize_csp(csp));
  r.body = std::move(text);
  return r;
}

platform::SchemeResponse serve_local(const core::ShellConfig& config,
                                     const platform::SchemeRequest& request) {
  return serve_page(PageStore::compiled_in(), config.csp, local_origin(config.local_scheme),
                    request, system_nonce);
}

} // namespace zv::pages
