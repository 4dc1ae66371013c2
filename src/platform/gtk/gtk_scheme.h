#pragma once

// The shell's local scheme as WebKit sees it: registration on a web context
// and the answer to one request. The shell and its WebKit tests both serve
// their pages through these, so that a test sees exactly what the shell sends.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/app.h"

namespace zv::platform::gtk {

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Registers `scheme` on `context` with `callback` answering its requests. The
// scheme is secure (its pages may use what needs a secure context) and
// CORS-enabled (its pages may fetch one another under the response headers).
void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           WebKitURISchemeRequestCallback callback, gpointer data);

// Finishes one request with what `handler` answers for it; `webview_url` is
// the first page of the web view that asked. Without a handler
// the answer is a 500; a handler that throws ends the request with an error.
void answer_scheme_request(WebKitURISchemeRequest* request, std::string webview_url,
                           const SchemeHandler& handler) noexcept;

} // namespace zv::platform::gtk
