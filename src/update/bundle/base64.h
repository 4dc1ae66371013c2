#pragma once

// Standard Base64 (RFC 4648, section 4) decoding with canonical padding. The
// error texts are part of the product: they reach the caller of the update
// signature check unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::update {

// Decodes text into bytes. Errors, checked in this order:
//   "Invalid symbol {byte}, offset {offset}."  a byte outside the alphabet, or
//                                              '=' followed by a non-'=' byte
//   "Invalid input length: {symbols}"          a symbol count that leaves one
//                                              lone symbol in the last group
//   "Invalid padding"                          missing or excess '='
//   "Invalid last symbol {byte}, offset {offset}."  non-zero unused bits
// The byte is its value in decimal, the offset counts bytes from 0.
Result<std::string> base64_decode(std::string_view text);

} // namespace zv::update
