#include "update/check/check.h"

#include "update/bundle/bundle_files.h"
#include "update/release/manifest.h"
#include "url/url.h"
#include "util/log.h"

namespace zv::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The version text as it may appear in a URL: bytes that are not printable
// ASCII, and "+", are percent-encoded so build metadata survives the query.
std::string escape_version(std::string_view text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '+') {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

struct Attempt {
  enum class Kind { Skipped, NoUpdate, Body } kind = Kind::Skipped;
  std::string body;
};

// One endpoint's answer: a 2xx status other than 204 has its body read (up
// to MAX_MANIFEST_BYTES) into the attempt; other statuses leave it skipped.
Status ask_endpoint(HttpClient& http, const HttpRequest& request, Attempt& attempt) {
  return http.get(
      request,
      [&](const HttpResponse& head) {
        if (head.status < 200 || head.status > 299)
          return false;
        attempt.kind = head.status == 204 ? Attempt::Kind::NoUpdate : Attempt::Kind::Body;
        return attempt.kind == Attempt::Kind::Body;
      },
      [&](std::string_view piece) -> Status {
        if (attempt.body.size() + piece.size() > MAX_MANIFEST_BYTES) {
          return make_error("the update manifest is larger than " +
                            std::to_string(MAX_MANIFEST_BYTES) + " bytes");
        }
        attempt.body.append(piece);
        return {};
      });
}

// A manifest as the service sent it and as it reads.
struct FetchedManifest {
  std::string raw;
  Manifest manifest;
};

// Asks the endpoints in order; the first valid manifest wins. No value: an
// endpoint answered that there is no update.
Result<std::optional<FetchedManifest>> fetch_manifest(const Updater& updater, HttpClient& http) {
  Headers headers = updater.transport.headers;
  if (!has_header(headers, "Accept"))
    headers.emplace_back("Accept", "application/json");

  std::optional<Error> last_error;
  for (const auto& endpoint : updater.endpoints) {
    auto url = request_url_for(endpoint, updater);
    if (!url)
      return url.error();

    Attempt attempt;
    HttpRequest request{*url, headers, UPDATE_USER_AGENT, updater.transport, updater.timeout_ms};
    if (Status sent = ask_endpoint(http, request, attempt); !sent) {
      // A failure while reading an accepted response is a read error, which
      // ends the check; a failure before any response moves on.
      if (attempt.kind == Attempt::Kind::Body)
        return sent.error();
      last_error = sent.error();
      continue;
    }
    if (attempt.kind == Attempt::Kind::Skipped)
      continue;
    if (attempt.kind == Attempt::Kind::NoUpdate) {
      log::info("update", "no update: the update service answered 204 No Content");
      return std::optional<FetchedManifest>();
    }

    auto document = parse_manifest(attempt.body);
    if (!document)
      return make_error("error decoding response body: " + document.error().message);
    if (!document->manifest) {
      last_error = document->manifest.error();
      continue;
    }
    return std::optional<FetchedManifest>(
        FetchedManifest{std::move(attempt.body), std::move(*document->manifest)});
  }
  if (last_error)
    return *last_error;
  return make_error("Could not fetch a valid release JSON from the remote");
}

// What the manifest offers this build: nothing when its release is not
// newer or is the build that failed to start, else the offer.
Result<std::optional<UpdateOffer>> offer_from(const Updater& updater, FetchedManifest fetched) {
  const Manifest& manifest = fetched.manifest;
  const bool newer = manifest.version > updater.current_version;
  // The archive is chosen before the version decides: a manifest without an
  // entry for this platform is a fault of the service even when not newer.
  auto entry = choose_platform(manifest, PlatformKeys{updater.os_token, updater.arch_token,
                                                      updater.bundle_kind, updater.target});
  if (!entry)
    return entry.error();
  if (!newer) {
    log::info("update", "no update: the service offers " + manifest.version.to_string() +
                            ", and this build is " + updater.current_version.to_string());
    return std::optional<UpdateOffer>();
  }
  // The archive this build was installed from is this build, whatever
  // number it is offered under.
  const auto offered_id = signature_id(entry->signature);
  if (offered_id && offered_id == updater.installed_signature_id) {
    log::info("update", "no update: the service offers " + manifest.version.to_string() +
                            " with the archive this build was installed from");
    return std::optional<UpdateOffer>();
  }
  // The archive that failed to start is not offered again, under its own
  // number or another one. Its number alone is no reason: an offer that
  // failed here may have carried a number it had no right to, and the real
  // release of that number must still come through.
  if (updater.failed && offered_id && updater.failed->signature_id == *offered_id) {
    log::info("update", "no update: the service offers " + manifest.version.to_string() +
                            " with the archive that failed to start here as " +
                            updater.failed->version);
    return std::optional<UpdateOffer>();
  }
  if (Status https = check_download_url(entry->url, updater.transport); !https)
    return https.error();

  UpdateOffer offer;
  offer.version = manifest.version.to_string();
  offer.current_version = updater.current_version.to_string();
  offer.date = manifest.pub_date;
  offer.notes = manifest.notes;
  offer.download_url = std::move(entry->url);
  offer.signature = std::move(entry->signature);
  offer.raw_manifest = std::move(fetched.raw);
  offer.pubkey = updater.pubkey;
  offer.transport = updater.transport;
  offer.bundle_path = updater.bundle_path;
  offer.executable_path = updater.executable_path;
  offer.rules = ReleaseRules{manifest.version, updater.platform_keys(), updater.floor};
  return std::optional<UpdateOffer>(std::move(offer));
}

} // namespace

Result<std::string> request_url_for(const std::string& endpoint, const Updater& updater) {
  auto parsed = url::parse(endpoint);
  if (!parsed)
    return parsed.error();
  std::string text = parsed->href();
  const std::string version = escape_version(updater.current_version.to_string());
  const std::string& target = updater.target ? *updater.target : updater.os_token;
  const std::pair<std::string_view, const std::string*> vars[] = {
      {"current_version", &version},
      {"target", &target},
      {"arch", &updater.arch_token},
      {"bundle_type", &updater.bundle_kind}};
  for (const auto& [name, value] : vars) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  for (const auto& [name, value] : vars) {
    replace_all(text, "{{" + std::string(name) + "}}", *value);
  }
  auto result = url::parse(text);
  if (!result)
    return result.error();
  return result->href();
}

Status check_download_url(std::string_view url, const Transport& transport) {
  auto parsed = url::parse(url);
  if (!parsed)
    return parsed.error();
  if (parsed->scheme != "https" && !transport.insecure_transport)
    return make_error("The update URL " + std::string(url) +
                      " must use a secure protocol like `https`.");
  return {};
}

Result<std::optional<UpdateOffer>> find_update(const Updater& updater, HttpClient& http) {
  auto fetched = fetch_manifest(updater, http);
  if (!fetched)
    return fetched.error();
  if (!*fetched)
    return std::optional<UpdateOffer>();
  return offer_from(updater, std::move(**fetched));
}

} // namespace zv::update
