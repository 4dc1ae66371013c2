#pragma once

// The update check: asks the configured endpoints, in order, whether a build
// newer than the running one exists.

#include <optional>
#include <string>

#include "update/check/http.h"
#include "update/check/updater.h"
#include "util/result.h"

namespace zv::update {

// The product token this component sends as its User-Agent.
inline constexpr char UPDATE_USER_AGENT[] = "duvidozad-shell-updater/1.0.0";

// Largest manifest body the check reads; a service that streams without end
// must not exhaust memory.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 16u << 20;

// The request URL of one endpoint: its serialised text with the template
// variables filled in (percent-encoded forms first, then literal ones), then
// parsed again. Errors are the URL parser's.
Result<std::string> request_url_for(const std::string& endpoint, const Updater& updater);

// Fails unless `url` is an https URL, or the transport allows plain http.
// An archive is never fetched in the clear, where any hop could swap it.
Status check_download_url(std::string_view url, const Transport& transport);

// No value: no newer build (or the service answered 204), or the offered
// archive is the one this build was installed from, or one that was installed
// before and could not start; each writes its reason as an Info line. A
// value: the offer.
Result<std::optional<UpdateOffer>> find_update(const Updater& updater, HttpClient& http);

} // namespace zv::update
