// Feeds what the update service sends about an archive's signature, and the
// public key text, to the signature check. The first byte picks what the
// rest of the input is:
//   0  the signature text of the manifest (Base64), checked with the test key
//   1  a minisign signature file, Base64-encoded here, checked with the test key
//   2  a minisign public key file, Base64-encoded here, checked against a
//      valid signature
//   3  the public key text (Base64), checked against a valid signature
// Modes 1 and 2 let the fuzzer change the files' lines directly rather than
// their Base64 form. A verification may only succeed for the genuine pair.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/bundle/base64.h"
#include "update/release/minisign.h"

namespace {

// The e2e test key (tests/fixtures/e2e-update.pub) and its prehashed
// signature of DATA, with the trusted comment "fuzz".
constexpr char PUBKEY[] =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0U3MTQzQjg1NkZCQkMyNwpSV1FudlB0V3VFTnhQbX"
    "RzdTlDNkdjWlhMUnU1U2FKS1BJbjdOaDd3ZWVEQnM1dWpTQ00xL280Uwo=";
constexpr char SIGNATURE[] =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVRbnZQdFd1RU54UHR5Ql"
    "lPREk2eVNPaWM5Zm94SkQvSE53cEplRlpPS3BpQzBiTXkxWElwMGZCM0doLzI1R2pnQ2JnZWhDMkFHQUFqWlM5Z0NUVGlH"
    "SXNEWjRtdldQeXdjPQp0cnVzdGVkIGNvbW1lbnQ6IGZ1enoKb2ZZN2JyRTlOcTNHOWJJc1dKOHg5aTBPVUY2cXQ1RnN1aj"
    "VUV3lhYWNaM0g1dEZkRHFyVEhFK0swRTl0YU9yQkoreFd0RUM2OFpOOU03UGV2WlN4QVE9PQo=";
constexpr char DATA[] = "fuzz archive";
// The second lines of the public key file and of the two signatures of DATA
// (prehashed and legacy) made with it. What these lines say is compared, not
// how they are written: the key file's algorithm bytes may read "Ed" or "ED"
// alike, so only its key id and key are significant, while a signature's
// algorithm decides what it covers and all its bytes count.
constexpr std::string_view PUBKEY_LINE = "RWQnvPtWuENxPmtsu9C6GcZXLRu5SaJKPIn7Nh7weeDBs5ujSCM1/o4S";
constexpr std::string_view ED_LINE = "RUQnvPtWuENxPtyBYODI6ySOic9foxJD/HNwpJeFZOKpiC0bMy1XIp0fB3Gh/"
                                     "25GjgCbgehC2AGAAjZS9gCTTiGIsDZ4mvWPywc=";
constexpr std::string_view LEGACY_LINE =
    "RWQnvPtWuENxPliz07bn/5d9EMXWYAZFY3pWRwVyuuHgvZewOWYOUykZE7"
    "xFcOm3wB8QztsR27RSKxKYbSxMLZcEfyT+bCRllwg=";

std::string_view second_line(std::string_view text) {
  const auto start = text.find('\n');
  if (start == std::string_view::npos)
    return {};
  text.remove_prefix(start + 1);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r')
    text.remove_suffix(1);
  return text;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1); // the terminating zero
  return out;
}

// The bytes of a Base64 line from `from` on, or nothing if it does not decode.
std::string significant(std::string_view line, std::size_t from) {
  auto bytes = zv::update::base64_decode(line);
  return bytes && bytes->size() > from ? bytes->substr(from) : std::string();
}

// Whether a fuzzed key or signature line says the same as a genuine one.
bool genuine(std::string_view line, bool key_file) {
  if (key_file)
    return significant(line, 2) == significant(PUBKEY_LINE, 2);
  const std::string bytes = significant(line, 0);
  return bytes == significant(ED_LINE, 0) || bytes == significant(LEGACY_LINE, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string signature = SIGNATURE;
  std::string pubkey = PUBKEY;
  switch (data[0] % 4) {
  case 0:
    signature = std::string(rest);
    break;
  case 1:
    signature = base64(rest);
    break;
  case 2:
    pubkey = base64(rest);
    break;
  default:
    pubkey = std::string(rest);
    break;
  }
  const auto verified = zv::update::verify_update_signature(DATA, signature, pubkey);
  // Ed25519 signatures cannot be altered and still verify, so a file the
  // fuzzer made verifies only if its key or signature line says what a
  // genuine one says.
  if (verified && (data[0] % 4 == 1 || data[0] % 4 == 2) &&
      !genuine(second_line(rest), data[0] % 4 == 2))
    std::abort();
  return 0;
}
