/*
 * Reads and writes the small text records inside a bundle folder, and derives the path and the
 * identifier that go with them. Both kinds of record share one layout, two "key value" lines, so
 * their readers and writers only pick the file and its keys and leave the work to read_pair and
 * write_pair. Reading answers an unusable file with nothing, without a reason; writing returns an
 * error that names the path.
 */
#include "update/bundle/bundle_files.h"

#include <map>

#include "update/bundle/base64.h"
#include "util/file_read.h"
#include "util/file_write.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

// A record holds a version and a signature of a few hundred bytes; anything
// much larger is not one of ours.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

constexpr char MARKER_TEXT[] =
    "This folder is a self-updating install of The Zarvio: an update replaces it as a whole.\n";

// "key value" lines; a key given twice or a line without a space makes the
// record malformed.
std::optional<std::map<std::string, std::string>> read_fields(const fs::path& path) {
  auto text = read_small_regular_file(path, MAX_RECORD_BYTES);
  if (!text)
    return std::nullopt;
  std::map<std::string, std::string> fields;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    // On a last line without a newline, nl is npos, and nl + 1 would wrap to 0: nothing would be
    // removed and the loop would never end.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.empty())
      continue;
    // Only the first space splits the line, so "version 1.2 beta" gives the value "1.2 beta".
    const auto space = line.find(' ');
    if (space == std::string_view::npos ||
        !fields.emplace(std::string(line.substr(0, space)), std::string(line.substr(space + 1)))
             .second) {
      return std::nullopt;
    }
  }
  return fields;
}

// Values are versions and Base64 texts: one line each, never empty.
bool is_field_value(const std::string& value) {
  // A newline inside a value would be read back as the start of another line, cutting the value
  // short or spoiling the record.
  return !value.empty() && value.find('\n') == std::string::npos;
}

std::optional<std::pair<std::string, std::string>>
read_pair(const fs::path& path, const char* first, const char* second) {
  auto fields = read_fields(path);
  // Exactly two fields with both names present leaves no room for an unknown key; the order of the
  // lines does not matter.
  if (!fields || fields->size() != 2 || !fields->count(first) || !fields->count(second))
    return std::nullopt;
  return std::pair((*fields)[first], (*fields)[second]);
}

Status write_pair(const fs::path& path, const char* first, const std::string& first_value,
                  const char* second, const std::string& second_value) {
  if (!is_field_value(first_value) || !is_field_value(second_value))
    return make_error("cannot record an empty or multi-line value in " + path.string());
  if (Status s = replace_file(path, std::string(first) + " " + first_value + "\n" + second + " " +
                                        second_value + "\n");
      !s) {
    return make_error("cannot write " + path.string() + ": " + s.error().message);
  }
  return {};
}

} // namespace

std::optional<std::string> signature_id(std::string_view signature_text) {
  // Algorithm (2 bytes), key id (8) and signature (64) make 74 bytes.
  constexpr std::size_t SIGNATURE_LINE_BYTES = 74;
  // There are two layers of Base64: the whole text decodes to a file, whose second line is Base64
  // again.
  auto file = base64_decode(signature_text);
  if (!file)
    return std::nullopt;
  const auto first = file->find('\n');
  if (first == std::string::npos)
    return std::nullopt;
  // Without a second newline, find gives npos and the count stays huge, so substr takes the rest
  // of the text.
  std::string line = file->substr(first + 1, file->find('\n', first + 1) - first - 1);
  // The decoder refuses '\r' as a symbol, so a file with CRLF line ends needs it removed first.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != SIGNATURE_LINE_BYTES)
    return std::nullopt;
  // The decoder accepts one spelling for given bytes, so equal signatures give equal lines and can
  // be compared as text.
  return line;
}

bool is_bundle(const fs::path& dir) {
  std::error_code ec;
  // A failed lookup leaves a type other than regular, so an unreadable or missing marker counts as
  // no bundle.
  return fs::symlink_status(dir / BUNDLE_MARKER, ec).type() == fs::file_type::regular;
}

Status write_bundle_marker(const fs::path& dir) {
  if (Status s = replace_file(dir / BUNDLE_MARKER, MARKER_TEXT); !s)
    return make_error("cannot write " + (dir / BUNDLE_MARKER).string() + ": " + s.error().message);
  return {};
}

fs::path kept_copy_path(const fs::path& bundle) {
  const fs::path normal = bundle.lexically_normal();
  // A trailing slash leaves the filename empty, so the name comes from the parent path:
  // "/opt/app/" and "/opt/app" both give "/opt/.app.previous".
  const fs::path name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
  const fs::path folder = normal.has_filename() ? normal : normal.parent_path();
  return folder.parent_path() / ("." + name.string() + ".previous");
}

std::optional<ReleaseRecord> read_release_record(const fs::path& bundle) {
  auto pair = read_pair(bundle / RELEASE_RECORD, "version", "signature");
  if (!pair)
    return std::nullopt;
  return ReleaseRecord{std::move(pair->first), std::move(pair->second)};
}

Status write_release_record(const fs::path& bundle, const ReleaseRecord& record) {
  return write_pair(bundle / RELEASE_RECORD, "version", record.version, "signature",
                    record.signature);
}

std::optional<FailedUpdate> read_failed_record(const fs::path& bundle) {
  auto pair = read_pair(bundle / FAILED_RECORD, "version", "signature-id");
  if (!pair)
    return std::nullopt;
  return FailedUpdate{std::move(pair->first), std::move(pair->second)};
}

Status write_failed_record(const fs::path& bundle, const FailedUpdate& failed) {
  return write_pair(bundle / FAILED_RECORD, "version", failed.version, "signature-id",
                    failed.signature_id);
}

} // namespace zv::update
