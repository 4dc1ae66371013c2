#pragma once

// The remembered geometry of windows, per label, and its file form.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zv::desktop {

// Aspect bits of the remembered state.
inline constexpr std::uint32_t STATE_SIZE = 1;
inline constexpr std::uint32_t STATE_POSITION = 2;
inline constexpr std::uint32_t STATE_MAXIMIZED = 4;
inline constexpr std::uint32_t STATE_VISIBLE = 8;
inline constexpr std::uint32_t STATE_DECORATIONS = 16;
inline constexpr std::uint32_t STATE_FULLSCREEN = 32;
inline constexpr std::uint32_t STATE_ALL = 63;
// What is remembered of a window unless a caller asks for other aspects.
inline constexpr std::uint32_t STATE_DEFAULT = STATE_SIZE | STATE_POSITION | STATE_MAXIMIZED;

inline constexpr char STATE_FILENAME[] = ".window-state.json";

// Positions and sizes are physical pixels; x and y are the outer top-left
// corner, width and height the inner size.
struct WindowEntry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  // The default entry means "nothing remembered".
  bool is_default() const { return *this == WindowEntry{}; }
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

using StateMap = std::map<std::string, WindowEntry, std::less<>>;

// Pretty-printed with two-space indents, members in declaration order, no
// final line break; an empty map is "{}".
std::string serialize_state(const StateMap& map);

// Strict: every entry needs all ten members, once each, of the right type and
// range (members of other names are skipped). Anything else gives an empty
// map, as does text that is not JSON.
StateMap parse_state(std::string_view text);

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier>.
std::optional<std::filesystem::path> state_dir(std::string_view identifier);

StateMap load_state_file(const std::filesystem::path& file);
// Creates the folder with any missing parents, then replaces the file whole.
Status save_state_file(const std::filesystem::path& file, const StateMap& map);

} // namespace zv::desktop
