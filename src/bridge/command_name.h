#pragma once

// Full command names of the bridge. A family command is written
// "<family>::<command>"; the platform layer's core families carry the prefix
// "core." ("core.window::title"), integration components use their component
// identifier ("opener::open_url"). A name without the separator is an
// application command of the shell itself.

#include <optional>
#include <string>
#include <string_view>

namespace zv::bridge {

inline constexpr std::string_view FAMILY_SEPARATOR = "::";
inline constexpr std::string_view CORE_FAMILY_PREFIX = "core.";

struct CommandName {
  // Absent for application commands. For names with the separator in odd
  // places (nothing before it, nothing after it, or more than one) the split
  // still happens at the first separator; such names are in no grant and no
  // registry, so they end up refused rather than mis-routed.
  std::optional<std::string_view> family;
  std::string_view command;
};

// Splits a name as sent by a page. Never fails: every text has exactly one
// reading, so dispatch stays deterministic whatever a page sends.
CommandName parse_command_name(std::string_view name);

// "core.<family>::<command>" for the core families.
std::string core_command(std::string_view family, std::string_view command);
// "<family>::<command>" for any family, e.g. an integration component.
std::string family_command(std::string_view family, std::string_view command);

} // namespace zv::bridge
