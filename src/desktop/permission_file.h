#pragma once

// The user's permission answers, per origin, and their file in the
// application's data folder. The file is read defensively: anything but the
// exact shape (an empty, torn, oversized or hostile file) counts as no answer
// at all, and it is only ever replaced whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::desktop {

inline constexpr char PERMISSIONS_FILENAME[] = "permissions.json";
// Larger files are not read: a few origins of one product fit many times.
inline constexpr std::size_t MAX_PERMISSIONS_FILE_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_PERMISSION_ORIGINS = 64;

// origin -> answer name -> granted (true) or denied (false).
using PermissionAnswers =
    std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>>;

// {"https://app.example": {"camera": "denied", "notifications": "granted"}},
// pretty-printed, origins and names sorted.
std::string serialize_permissions(const PermissionAnswers& answers);

// Strict: an object of origins, each an object of answer names, each
// "granted" or "denied"; names this build does not know are skipped. Any other
// shape, a repeated key, or more than MAX_PERMISSION_ORIGINS origins gives no
// answers at all.
PermissionAnswers parse_permissions(std::string_view text);

// No answers when the file is missing, unreadable or too large.
PermissionAnswers load_permissions(const std::filesystem::path& file);
// Creates the folder with any missing parents, then replaces the file whole.
Status save_permissions(const std::filesystem::path& file, const PermissionAnswers& answers);

// Writes the answers off the main thread, as the file is flushed to disk.
// Writes run one at a time, and one that comes after a newer set was written
// is dropped, so the file always ends with the latest answers.
class PermissionFileKeeper : public std::enable_shared_from_this<PermissionFileKeeper> {
public:
  // No file (no data folder known): nothing is written.
  explicit PermissionFileKeeper(std::optional<std::filesystem::path> file);

  // `spawn` runs the write on a worker. Called on one thread only.
  void keep(const PermissionAnswers& answers,
            const std::function<void(std::function<void()>)>& spawn);

private:
  const std::optional<std::filesystem::path> m_file;
  std::uint64_t m_generation = 0;
  std::mutex m_write;
  std::uint64_t m_written = 0; // under m_write
};

} // namespace zv::desktop
