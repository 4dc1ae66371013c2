#pragma once

// The shell's one log. Every boundary that catches or drops an error writes
// one line here, saying what failed and why in the words of the error it
// holds. Where the lines go is the sink's business: the shell proper hands
// them to GLib's structured logging under the application's log domain (the
// session journal keeps them when the desktop started the app, a terminal
// shows them on standard error); the launcher and the update helper, which
// load no toolkit, write them to standard error.
//
// A line never carries a key, a token or a page's data: at most the origin of
// an address, and the error texts the shell itself wrote.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zv::log {

// GLib's levels, least to most detailed. Info and Debug are shown only when
// G_MESSAGES_DEBUG names the log domain (or is "all").
enum class Level { Critical, Warning, Message, Info, Debug };

// One line as the sink receives it. `topic` names the part of the shell that
// speaks ("update", "window-state", "bridge"), `text` says what happened.
struct Line {
  Level level = Level::Message;
  std::string_view topic;
  std::string_view text;
};

using Sink = std::function<void(const Line& line)>;

// Where lines go from now on, under `domain` (the program's name). Set once
// at start-up, before other threads write; an empty sink restores the
// standard-error one.
void set_sink(std::string domain, Sink sink = {});

// The log domain set last ("duvidozad-desktop" until then).
const std::string& domain();

// Writes a line through the sink, unless the same topic and text came more
// than BURST times within the last second: a fault in a loop must not bury
// everything else. The count of lines held back is written once the burst is
// over (with the next line of that kind, or by flush()).
void write(Level level, std::string_view topic, std::string_view text);

inline void critical(std::string_view topic, std::string_view text) {
  write(Level::Critical, topic, text);
}
inline void warning(std::string_view topic, std::string_view text) {
  write(Level::Warning, topic, text);
}
inline void message(std::string_view topic, std::string_view text) {
  write(Level::Message, topic, text);
}
inline void info(std::string_view topic, std::string_view text) {
  write(Level::Info, topic, text);
}
inline void debug(std::string_view topic, std::string_view text) {
  write(Level::Debug, topic, text);
}

// Inside a catch block: writes a warning that `what` failed, with the
// exception's own text ("... failed: out of memory"). Never throws; when even
// that line cannot be made (no memory), nothing is written.
void caught(std::string_view topic, std::string_view what) noexcept;

// Writes the counts of lines still held back. Called at exit.
void flush();

// How many lines of one kind pass within a second.
inline constexpr int BURST = 5;

// The standard-error sink: "<domain>-<LEVEL>: <topic>: <text>", with Info and
// Debug lines only when G_MESSAGES_DEBUG names the domain, as GLib does.
void write_to_stderr(const std::string& domain, const Line& line);

// The level's name as GLib prints it ("WARNING", "DEBUG").
std::string_view level_name(Level level);

// Tests replace the clock that times bursts; nullptr restores the real one.
using SteadyNow = std::chrono::steady_clock::time_point (*)();
void set_clock_for_tests(SteadyNow now);

} // namespace zv::log
