/*
 * Runs one blocking GET per call through a fresh curl handle and turns curl's callbacks into the
 * caller's head and body handlers. Header lines build up a head in a Transfer on the stack of get,
 * which both callbacks reach through their user pointer. The head is handed over only when the
 * first body piece arrives, or after the transfer if none did, so a followed redirect's head never
 * reaches the caller. A handler's error is stored in the Transfer, because a callback can only
 * tell curl to stop.
 */
#include "update/check/http_curl.h"

#include "util/ascii.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace zv::update {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one transfer, shared with curl's C callbacks.
struct Transfer {
  // Both handlers are borrowed from the arguments of get, so a Transfer must not outlive that
  // call.
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  HttpResponse head;
  bool head_delivered = false;
  bool body_skipped = false;
  std::optional<Error> handler_error;

  // Hands the head over once; false means the caller wants no body.
  bool deliver_head() {
    // Later body pieces get the remembered answer, so the handler runs once per transfer.
    if (head_delivered)
      return !body_skipped;
    head_delivered = true;
    body_skipped = !(*on_head)(head);
    return !body_skipped;
  }
};

// Exceptions must not cross curl's C frames, so failures are stored and 0 is returned; any count
// other than len makes curl abort.
extern "C" size_t on_header_line(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  try {
    std::string_view line(data, len);
    if (line.rfind("HTTP/", 0) == 0) {
      // Each response of a redirect chain starts a fresh head.
      t->head = HttpResponse{};
      auto sp1 = line.find(' ');
      if (sp1 != std::string_view::npos) {
        // For "HTTP/1.1 204 No Content" the three characters after the first space give 204, and
        // the text after the second gives "No Content". Without a second space the reason stays
        // empty.
        t->head.status = std::atoi(std::string(line.substr(sp1 + 1, 3)).c_str());
        auto sp2 = line.find(' ', sp1 + 1);
        if (sp2 != std::string_view::npos)
          t->head.reason = trim_ascii_space(line.substr(sp2 + 1));
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->head.headers.emplace_back(trim_ascii_space(line.substr(0, colon)),
                                   trim_ascii_space(line.substr(colon + 1)));
    }
    return len;
  } catch (...) {
    t->handler_error = make_error("out of memory while reading response headers");
    return 0;
  }
}

extern "C" size_t on_body_piece(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  try {
    // Returning 0 here is how a declined body ends the transfer; get recognises this by
    // body_skipped and reports success.
    if (!t->deliver_head())
      return 0;
    if (Status s = (*t->on_body)(std::string_view(data, len)); !s) {
      t->handler_error = s.error();
      return 0;
    }
    return len;
  } catch (const std::exception& ex) {
    t->handler_error = make_error(ex.what());
    return 0;
  } catch (...) {
    t->handler_error = make_error("unexpected failure while reading the response body");
    return 0;
  }
}

class CurlHttpClient final : public HttpClient {
public:
  explicit CurlHttpClient(CurlOptions options) : m_options(std::move(options)) {
    // curl's global setup has to happen before the first handle is made, and once is enough for
    // all clients in the process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Status get(const HttpRequest& request, const HeadHandler& on_head,
             const BodyHandler& on_body) override {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
      return make_error("failed to create an HTTP client");
    CURL* h = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
      // "Name;" is how curl is told to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      // On failure curl returns null and leaves the old list intact, still owned by header_list.
      // On success the result is usually the same head pointer, so ownership is released first; a
      // plain reset would free the list just extended.
      curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
      if (!next)
        return make_error("failed to build the request headers");
      (void)header_list.release();
      header_list.reset(next);
    }

    Transfer t;
    t.on_head = &on_head;
    t.on_body = &on_body;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Plain http only where the insecure-transport setting allows it, for
    // the first request and for every redirect: one hop in the clear would
    // let anyone on the way answer in the service's name.
    const char* protocols = request.transport.insecure_transport ? "http,https" : "https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.transport.accept_invalid_certs ? 0L : 1L);
    // The value 2 makes curl require that the certificate names the requested host; 0 turns that
    // check off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST,
                     request.transport.accept_invalid_hostnames ? 0L : 2L);
    if (m_options.ca_file)
      curl_easy_setopt(h, CURLOPT_CAINFO, m_options.ca_file->c_str());
    if (request.transport.proxy)
      curl_easy_setopt(h, CURLOPT_PROXY, request.transport.proxy->c_str());
    // The request's own limit wins over the client's default; with neither, no total time limit is
    // set.
    if (auto limit = request.timeout_ms ? request.timeout_ms : m_options.default_timeout_ms) {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, *limit);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(h);
    // Tested before rc, since curl would report a handler's error only as a generic write or
    // callback failure.
    if (t.handler_error)
      return *t.handler_error;
    // The write error was provoked by on_body_piece to skip the body, so it counts as success.
    if (rc == CURLE_WRITE_ERROR && t.body_skipped)
      return {};
    if (rc != CURLE_OK) {
      std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return make_error("error sending request for url (" + request.url + "): " + detail);
    }
    // A response without a body never reached the body callback.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.head.status = static_cast<int>(status);
    // This covers an empty answer such as a 204: the caller still gets its head, and the return
    // value is ignored as there is no body to skip.
    if (!t.head_delivered)
      t.deliver_head();
    return {};
  }

private:
  CurlOptions m_options;
};

} // namespace

std::unique_ptr<HttpClient> make_curl_client(CurlOptions options) {
  return std::make_unique<CurlHttpClient>(std::move(options));
}

} // namespace zv::update
