#pragma once

// Downloading the offered archive into memory and checking its signature.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/check/http.h"
#include "update/check/updater.h"
#include "util/result.h"

namespace zv::update {

using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

// The download is held in memory; past this size it is refused rather than
// letting a body without end exhaust the machine.
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = 1ull << 30;

// "404 Not Found"; "599 <unknown status code>" for codes without a phrase.
std::string status_text(int status);

// The Content-Length value when it is visible ASCII and an unsigned 64-bit
// decimal number (a leading "+" allowed); none otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Downloads the archive, calling on_chunk per piece and on_finish once after
// the last, and returns the bytes only when the signature verifies.
Result<std::string> fetch_update(const UpdateOffer& offer, HttpClient& http,
                                 const ChunkCallback& on_chunk, const FinishCallback& on_finish);

// Same, with a size limit of the caller's choosing.
Result<std::string> fetch_update(const UpdateOffer& offer, HttpClient& http,
                                 const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                                 std::uint64_t max_bytes);

} // namespace zv::update
