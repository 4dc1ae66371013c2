#pragma once

// The HTTP seam of the update component. The check and the download speak to
// this interface only; http_curl.cpp implements it, and tests drive the logic
// above it with a fake.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/check/updater.h"
#include "util/result.h"

namespace zv::update {

struct HttpRequest {
  std::string url;
  Headers headers;
  std::string user_agent;
  Transport transport;
  std::optional<long> timeout_ms;
};

// The head of the final response, after redirects.
struct HttpResponse {
  int status = 0;
  std::string reason; // as the server sent it; may be empty (HTTP/2)
  Headers headers;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Receives the head; returning false skips the body and ends the request
// successfully.
using HeadHandler = std::function<bool(const HttpResponse&)>;
// Receives each piece of the body in order; an error ends the request with
// that error.
using BodyHandler = std::function<Status(std::string_view piece)>;

class HttpClient {
public:
  virtual ~HttpClient() = default;

  // Sends one GET request. Follows up to 10 redirects, asks for no content
  // encoding and verifies the server certificate and host name unless the
  // transport flags say otherwise. Errors are the client's own messages for
  // connection, TLS and read failures, or a handler's error.
  virtual Status get(const HttpRequest& request, const HeadHandler& on_head,
                     const BodyHandler& on_body) = 0;
};

// True when the header list names `name` (case-insensitive).
bool has_header(const Headers& headers, std::string_view name);

} // namespace zv::update
