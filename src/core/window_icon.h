#pragma once

#include <array>
#include <cstdint>

namespace zv::generated {
// The default window icon: 32 x 32 RGBA, decoded from icons/32x32.png at
// build time.
extern const std::array<std::uint8_t, 32 * 32 * 4> WINDOW_ICON_RGBA;
} // namespace zv::generated
