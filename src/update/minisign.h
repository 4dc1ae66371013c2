#pragma once

// Verification of an update archive against its minisign signature.

#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::update {

// Checks, in order: the public key text (Base64 of a minisign public key
// file), the signature text (Base64 of a minisign signature file), the key
// id, the signature over the archive ("Ed": the bytes, "ED": their BLAKE2b-512
// digest) and the global signature over the signature and trusted comment.
Status verify_update_signature(std::string_view data, std::string_view signature_text,
                               std::string_view pubkey_text);

// The same checks in the same order; on success, the trusted comment (without
// its "trusted comment: " prefix), which only now can be believed.
Result<std::string> verify_signed_archive(std::string_view data, std::string_view signature_text,
                                          std::string_view pubkey_text);

// The trusted comment of a signature whose key id and global signature hold,
// without the archive it signed: what a kept signature still proves about the
// release it came with.
Result<std::string> verify_signature_comment(std::string_view signature_text,
                                             std::string_view pubkey_text);

} // namespace zv::update
