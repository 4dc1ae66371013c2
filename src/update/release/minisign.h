#pragma once

// Verification of an update archive against its minisign signature.

#include <array>
#include <cstddef>
#include <memory>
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

// The BLAKE2b-512 digest a prehashed ("ED") signature covers.
using ArchiveDigest = std::array<unsigned char, 64>;

// An archive as a download receives it: its bytes, and their digest computed
// piece by piece as they arrive, so that checking a prehashed signature
// afterwards need not read the whole archive again.
class ReceivedArchive {
public:
  ReceivedArchive();
  ~ReceivedArchive();
  ReceivedArchive(const ReceivedArchive&) = delete;
  ReceivedArchive& operator=(const ReceivedArchive&) = delete;

  void reserve(std::size_t bytes) { m_bytes.reserve(bytes); }
  void append(std::string_view piece);
  std::size_t size() const { return m_bytes.size(); }
  // Ends the hashing and hands the bytes over, with their digest in `digest`.
  std::string take(ArchiveDigest& digest);

private:
  struct Hash;
  std::unique_ptr<Hash> m_hash;
  std::string m_bytes;
};

// verify_signed_archive for bytes whose digest is already known, as
// ReceivedArchive gives them: a prehashed signature is checked against
// `digest`, which must be that of `data`; a legacy one against `data`.
Result<std::string> verify_signed_archive(std::string_view data, const ArchiveDigest& digest,
                                          std::string_view signature_text,
                                          std::string_view pubkey_text);

// The trusted comment of a signature whose key id and global signature hold,
// without the archive it signed: what a kept signature still proves about the
// release it came with.
Result<std::string> verify_signature_comment(std::string_view signature_text,
                                             std::string_view pubkey_text);

} // namespace zv::update
