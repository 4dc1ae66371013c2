#pragma once

// An HttpClient that answers from a script of canned responses and records
// every request it was sent.

#include <deque>
#include <string>
#include <vector>

#include "update/check/http.h"

namespace zv::update::test {

struct CannedResponse {
  int status = 200;
  std::string body;
  Headers headers;
  std::string network_error; // when set, no response at all
  std::size_t piece = 0;     // body delivered in pieces of this size (0: one piece)
};

class FakeHttp : public HttpClient {
public:
  std::deque<CannedResponse> script;
  std::vector<HttpRequest> requests;

  Status get(const HttpRequest& request, const HeadHandler& on_head,
             const BodyHandler& on_body) override {
    requests.push_back(request);
    if (script.empty())
      return make_error("no canned response left");
    CannedResponse r = script.front();
    script.pop_front();
    if (!r.network_error.empty())
      return make_error(r.network_error);
    HttpResponse head{r.status, "", r.headers};
    if (!on_head(head))
      return {};
    std::size_t step = r.piece ? r.piece : std::max<std::size_t>(r.body.size(), 1);
    for (std::size_t i = 0; i < r.body.size(); i += step) {
      if (Status s = on_body(std::string_view(r.body).substr(i, step)); !s)
        return s;
    }
    return {};
  }
};

} // namespace zv::update::test
