/*
 * Turns the answers of a C++ handler into responses WebKit can show. Registration gives WebKit the
 * callback for the scheme; each request is then copied into a plain struct, passed to the handler,
 * and its status, headers and body go back as one response read from memory. Nothing is kept
 * between requests, and the handler runs on the calling thread, so a slow one holds that thread
 * up.
 */
#include "platform/gtk/gtk_scheme.h"

#include <libsoup/soup.h>

#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

const char* reason_phrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  default:
    return "";
  }
}

// g_bytes_new copies the body, so WebKit can still read the stream after `res` is gone.
void finish_with(WebKitURISchemeRequest* request, const SchemeResponse& res) {
  const GBytesPtr bytes(g_bytes_new(res.body.data(), res.body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(res.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(res.status),
                                        reason_phrase(res.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) {
    // The case of the name does not matter: `content-type` sets the type too, and is still
    // appended with the other headers.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           WebKitURISchemeRequestCallback callback, gpointer data) {
  // With no destroy notify, `data` stays the caller's to free and must outlive the last request.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), callback, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void answer_scheme_request(WebKitURISchemeRequest* request, std::string webview_url,
                           const SchemeHandler& handler) noexcept {
  // An exception leaving this noexcept function would end the program.
  try {
    SchemeRequest req;
    req.url = webkit_uri_scheme_request_get_uri(request);
    req.webview_url = std::move(webview_url);
    finish_with(request, handler
                             ? handler(req)
                             : SchemeResponse{500, {{"Content-Type", "text/plain"}}, "no handler"});
  } catch (...) {
    log::caught("pages", "a page of the shell's own");
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "local page failed"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

} // namespace zv::platform::gtk
