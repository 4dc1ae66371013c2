#pragma once

// The message a second launch hands to the running copy: its working
// directory, two NUL bytes, then its arguments joined by single NUL bytes.
// There is no header and no terminator; the sender closing the connection
// marks the end.
//
// A launch that the desktop started with an activation token (the token that
// lets the running copy raise its window) adds it after the working directory
// as a field "\0activation-token=<token>". A working directory never holds a
// NUL byte, so the field cannot be mistaken for part of it, and the pair of
// NUL bytes still comes first after the head: a reader that knows no fields
// takes the whole head for the working directory, which it does not use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/xdg.h"

namespace zv::desktop {

struct HandoffMessage {
  std::vector<std::string> args;
  std::string cwd;
  // Empty when the launch had none, or when what came is not a token.
  std::string activation_token = {};
  friend bool operator==(const HandoffMessage&, const HandoffMessage&) = default;
};

// A token travels to the display server, so only a bounded run of printable
// ASCII without spaces is taken for one; anything else is no token at all.
inline constexpr std::size_t MAX_ACTIVATION_TOKEN_BYTES = 512;
bool is_valid_activation_token(std::string_view token);

std::string encode_handoff(const HandoffMessage& message);

// Splits at the first pair of NUL bytes; without one, both parts are empty, so
// the argument list is a single empty argument. Empty when the bytes are not
// valid UTF-8, which the running copy treats as a message to drop. Fields of
// the head that are unknown, or a token that is not valid, are ignored.
std::optional<HandoffMessage> decode_handoff(std::string_view bytes);

// What the second launch sends: the arguments with ill-formed bytes replaced
// by U+FFFD (a path or link the launcher handed over is better delivered
// slightly damaged than dropped), and the working directory only when it can be
// read and is valid UTF-8.
std::vector<std::string> handoff_args(int argc, const char* const* argv);
std::string handoff_cwd();
// The token the desktop gave this launch: XDG_ACTIVATION_TOKEN (Wayland),
// else DESKTOP_STARTUP_ID (X11 startup notification); the first valid one.
std::string handoff_activation_token(const EnvLookup& env = process_env);

} // namespace zv::desktop
