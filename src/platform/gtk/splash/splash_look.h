#pragma once

// The splash window as the launcher's splash library creates it, and the
// splash page's first frame as it draws it natively. No toolkit type here, so
// a unit test can hold these against the shell's configuration.
//
// The page's first frame: the ink background, the mark's red core (the ring
// starts fully dashed out and the core's landing waits 360 ms, so only the
// core shows) and the faint track of the progress rule. The wordmark, status
// line and rule fill all start invisible.

#include <cstdint>

namespace zv::platform::gtk::splash {

struct Rgba {
  double r, g, b, a;
};

constexpr Rgba from_hex(std::uint32_t rgb, double alpha = 1.0) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// The program name the shell gives the toolkit, which names the window class.
inline constexpr char PROGRAM_NAME[] = "duvidozad-desktop";

// The window: the same flags the shell gives its `splashscreen` window.
inline constexpr char TITLE[] = "The Zarvio.";
inline constexpr int WIDTH = 460;
inline constexpr int HEIGHT = 340;
inline constexpr bool DECORATED = false;
inline constexpr bool RESIZABLE = false;
inline constexpr bool ALWAYS_ON_TOP = true;
inline constexpr bool CENTERED = true;
inline constexpr bool FOCUSED = true;

// The page's custom properties `--ink`, `--bullseye` and `--faint`.
inline constexpr Rgba INK = from_hex(0x0B0B0C);
inline constexpr Rgba BULLSEYE = from_hex(0xE5341E);
inline constexpr Rgba FAINT = from_hex(0xFAFAF7, 0.14);

// The page's layout: a centred column with 20 px gaps holding the 96 px mark,
// the wordmark (one line of 27 px serif type), the 16 px status row and the
// 220 x 1 px rule. The mark's view box is 200 units wide; the core's radius
// is 22 of them.
inline constexpr double GAP = 20;
inline constexpr double MARK_SIZE = 96;
inline constexpr double CORE_RADIUS = 22.0 * MARK_SIZE / 200.0;
inline constexpr double STATUS_HEIGHT = 16;
inline constexpr double RULE_WIDTH = 220;
inline constexpr double RULE_HEIGHT = 1;
inline constexpr char WORDMARK_FONT[] = "Georgia, Times New Roman, serif";
inline constexpr double WORDMARK_PX = 27;

struct FrameGeometry {
  double core_x, core_y; // centre of the core
  double rule_x, rule_y; // top-left corner of the rule's track
};

// Where the page puts the core and the rule in a window of the given size,
// given the line height of the wordmark's font.
FrameGeometry frame_geometry(int width, int height, double wordmark_line_height);

} // namespace zv::platform::gtk::splash
