#include "url/idna.h"

#include "util/ascii.h"

#include <unicode/uidna.h>

#include <cstddef>
#include <cstdint>

#include "url/encode.h"
#include "url/url.h"
#include "util/utf8.h"

namespace zv::url::detail {
namespace {

// Errors that UTS #46 reports only for CheckHyphens and VerifyDnsLength,
// both of which the URL Standard turns off when not strict.
constexpr std::uint32_t IGNORED_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's UTS #46 processing grows with the square of the number of labels it
// rewrites, so a hostile link with a megabyte-long international host would
// stall the thread for minutes. No real domain comes near this length (DNS
// allows 253 bytes); longer non-ASCII hosts are refused instead.
constexpr std::size_t MAX_UTS46_INPUT = 16 * 1024;

const UIDNA* uts46() {
  // The ICU object is immutable once opened and safe to share between
  // threads; it lives for the whole process.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

Result<std::string> run_uts46(std::string_view domain) {
  if (domain.size() > MAX_UTS46_INPUT)
    return make_error("invalid host: too long");
  const UIDNA* idna = uts46();
  if (idna == nullptr)
    return make_error("invalid host: IDNA unavailable");
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status))
      return make_error("invalid host: IDNA failure");
    if ((info.errors & ~IGNORED_ERRORS) != 0)
      return make_error("invalid host: IDNA error");
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return make_error("invalid host: IDNA failure");
}

} // namespace

Result<std::string> domain_to_ascii_internal(std::string_view domain) {
  std::string result;
  if (!is_ascii(domain)) {
    auto mapped = run_uts46(domain);
    if (!mapped)
      return mapped;
    result = std::move(*mapped);
  } else {
    // An ASCII-only domain is only lower-cased: its labels, "xn--" ones
    // included, are not validated, as the Standard asks when not strict.
    result = ascii_lowercase(domain);
  }
  if (result.empty())
    return make_error("invalid host: empty");
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return make_error("invalid host: forbidden code point");
    }
  }
  return result;
}

} // namespace zv::url::detail

namespace zv::url {

Result<std::string> domain_to_ascii(std::string_view domain) {
  if (detail::is_ascii(domain))
    return detail::domain_to_ascii_internal(domain);
  return detail::domain_to_ascii_internal(replace_invalid_utf8(std::string(domain)));
}

} // namespace zv::url
