#pragma once

// The files that make a folder a self-updating install of the shell and
// remember its updates. They live inside the bundle (the folder an update
// replaces as a whole), except the kept copy of the previous build, which
// sits beside it. Plain file system code: the launcher reads them too.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::update {

// Laid by the tarball's install script and by every installation: a folder
// without it is not the shell's own to replace, whatever its name.
inline constexpr char BUNDLE_MARKER[] = ".self-update-bundle";
// The version the update service offered and the signature text of the
// archive the bundle was installed from.
inline constexpr char RELEASE_RECORD[] = ".self-update-release";
// An update that was installed and could not start, so that it is not
// installed again.
inline constexpr char FAILED_RECORD[] = ".self-update-failed";
// In a build root installed: the trial's ticket and root's copy of what it
// holds while no start has shown the main window (see seal_trial).
inline constexpr char TRIAL_TICKET[] = ".self-update-trial";
inline constexpr char TRIAL_SEAL[] = ".self-update-trial-seal";

// The signature line of a signature text (the second line of the minisign
// file: algorithm, key id and signature, in Base64). It names the signed
// archive whatever the comment says; none when the text is not a signature
// file.
std::optional<std::string> signature_id(std::string_view signature_text);

// True when `dir` holds the marker as a regular file (not a link to one).
bool is_bundle(const std::filesystem::path& dir);

// Writes the marker into `dir` with a line saying what it is for.
Status write_bundle_marker(const std::filesystem::path& dir);

// Where the previous build is kept after an update until the new one has
// shown its main window: beside the bundle, hidden, ".<name>.previous".
std::filesystem::path kept_copy_path(const std::filesystem::path& bundle);

struct ReleaseRecord {
  std::string version;   // as the manifest offered it
  std::string signature; // the manifest's signature text (Base64)
};

// An archive that failed to start here. What withholds it from later offers
// is its signature line, whatever number it is offered under; the version
// says what it was offered as.
struct FailedUpdate {
  std::string version;      // as the manifest offered it
  std::string signature_id; // the signature line of the archive (see signature_id)
};

// The records, read from or written into a bundle folder. Reading gives
// nothing for a missing, oversized, linked or malformed file; the values are
// believed only as far as their use allows (the release record's signature
// is verified again before it counts).
std::optional<ReleaseRecord> read_release_record(const std::filesystem::path& bundle);
Status write_release_record(const std::filesystem::path& bundle, const ReleaseRecord& record);
std::optional<FailedUpdate> read_failed_record(const std::filesystem::path& bundle);
Status write_failed_record(const std::filesystem::path& bundle, const FailedUpdate& failed);

} // namespace zv::update
