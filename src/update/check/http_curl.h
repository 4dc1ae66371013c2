#pragma once

// The libcurl implementation of HttpClient. Root certificates come from the
// system store; tests that run their own certificate authority name its file.

#include <memory>
#include <optional>
#include <string>

#include "update/check/http.h"

namespace zv::update {

struct CurlOptions {
  // A certificate authority file used in place of the system store.
  std::optional<std::string> ca_file;
  // A time limit for requests that carry none; the shell sets neither, tests
  // set both so that a stuck server cannot hang them.
  std::optional<long> default_timeout_ms;
};

std::unique_ptr<HttpClient> make_curl_client(CurlOptions options = {});

} // namespace zv::update
