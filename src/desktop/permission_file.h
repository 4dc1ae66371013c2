#pragma once

// The user's permission answers, per origin, and their file in the
// application's data folder. The file is read defensively: anything but the
// exact shape (an empty, torn or hostile file) counts as no answer at all,
// and it is only ever replaced whole. It is bounded: past its bound, the
// origins answered longest ago give way, never every answer at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace zv::desktop {

inline constexpr char PERMISSIONS_FILENAME[] = "permissions.json";
// Larger files are not read: a few origins of one product fit many times.
inline constexpr std::size_t MAX_PERMISSIONS_FILE_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_PERMISSION_ORIGINS = 64;

// One origin's answers: answer name -> granted (true) or denied (false).
using OriginAnswers = std::map<std::string, bool, std::less<>>;

// The answers of every origin, in the order the user gave them: the origin
// answered last comes last. At most MAX_PERMISSION_ORIGINS are kept; an
// answer for one more origin drops the one answered longest ago.
class PermissionAnswers {
public:
  using Entry = std::pair<std::string, OriginAnswers>;

  PermissionAnswers() = default;
  // Origins oldest first, as record() would leave them.
  PermissionAnswers(std::initializer_list<Entry> entries);

  // The answers of `origin`, or nullptr.
  const OriginAnswers* find(std::string_view origin) const;
  // Keeps the answer; `origin` becomes the one answered last.
  void record(std::string_view origin, std::string_view name, bool granted);
  // Forgets the origin answered longest ago.
  void drop_oldest();

  std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return m_entries.end(); }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  bool operator==(const PermissionAnswers& other) const = default;

private:
  std::vector<Entry> m_entries;
};

// {"https://app.example": {"camera": "denied", "notifications": "granted"}},
// pretty-printed, origins in the order they were answered (oldest first),
// names sorted.
std::string serialize_permissions(const PermissionAnswers& answers);

// Strict: an object of origins, each an object of answer names, each
// "granted" or "denied"; names this build does not know are skipped. Any other
// shape or a repeated key gives no answers at all. Of more than
// MAX_PERMISSION_ORIGINS origins, the last ones in the file (answered most
// recently) are kept.
PermissionAnswers parse_permissions(std::string_view text);

// No answers when the file is missing, unreadable, too large or out of
// shape; each but the first says so in the log.
PermissionAnswers load_permissions(const std::filesystem::path& file);
// Creates the folder with any missing parents, then replaces the file whole.
// What is written always reads back: origins answered longest ago are left
// out while the text would pass MAX_PERMISSIONS_FILE_BYTES.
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
