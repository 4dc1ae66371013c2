#include "util/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zv::log {
namespace {

// Lines of one kind seen in the current second.
struct Burst {
  std::chrono::steady_clock::time_point start;
  int seen = 0;
  std::uint64_t held_back = 0;
  Level level = Level::Message;
};

// More kinds than this in one second means the shell is failing everywhere;
// the table is then started afresh rather than grown without bound.
constexpr std::size_t MAX_KINDS = 256;

struct State {
  std::mutex mutex;
  std::string domain = "duvidozad-desktop";
  Sink sink;
  SteadyNow now = nullptr;
  std::map<std::pair<std::string, std::string>, Burst> bursts;
};

State& state() {
  // Never destroyed: workers may write while the process ends.
  static State* s = new State();
  return *s;
}

std::chrono::steady_clock::time_point now_of(const State& s) {
  return s.now ? s.now() : std::chrono::steady_clock::now();
}

std::string held_back_text(std::string_view text, std::uint64_t count) {
  return "the line \"" + std::string(text) + "\" came " + std::to_string(count) +
         " more times within a second; those were not written";
}

void emit(State& s, const Line& line) {
  if (s.sink) {
    try {
      s.sink(line);
      return;
    } catch (...) {
      // A sink that fails leaves the line to standard error.
    }
  }
  write_to_stderr(s.domain, line);
}

// Writes the counts of lines held back so far; the caller holds the lock.
void flush_held(State& s) {
  for (auto& [kind, burst] : s.bursts) {
    if (burst.held_back == 0)
      continue;
    const std::string summary = held_back_text(kind.second, burst.held_back);
    emit(s, Line{burst.level, kind.first, summary});
    burst.held_back = 0;
  }
}

bool debug_enabled(const std::string& domain) {
  const char* wanted = std::getenv("G_MESSAGES_DEBUG");
  if (!wanted)
    return false;
  std::string_view list(wanted);
  while (!list.empty()) {
    const auto end = list.find_first_of(" ,");
    const std::string_view word = list.substr(0, end);
    if (word == "all" || word == domain)
      return true;
    if (end == std::string_view::npos)
      break;
    list.remove_prefix(end + 1);
  }
  return false;
}

} // namespace

std::string_view level_name(Level level) {
  switch (level) {
  case Level::Critical:
    return "CRITICAL";
  case Level::Warning:
    return "WARNING";
  case Level::Message:
    return "Message";
  case Level::Info:
    return "INFO";
  case Level::Debug:
    return "DEBUG";
  }
  return "Message";
}

void set_sink(std::string domain, Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.domain = std::move(domain);
  s.sink = std::move(sink);
}

const std::string& domain() {
  return state().domain;
}

void set_clock_for_tests(SteadyNow now) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.now = now;
  s.bursts.clear();
}

void write(Level level, std::string_view topic, std::string_view text) {
  auto& s = state();
  // The sink runs under the lock so that lines from several threads come out
  // whole and in order; sinks never call back into the log.
  std::lock_guard lock(s.mutex);
  const auto t = now_of(s);
  if (s.bursts.size() >= MAX_KINDS) {
    // Started afresh, the table still says what it held back.
    flush_held(s);
    s.bursts.clear();
  }
  auto& burst = s.bursts[{std::string(topic), std::string(text)}];
  if (burst.seen == 0 || t - burst.start >= std::chrono::seconds(1)) {
    if (burst.held_back > 0) {
      const std::string summary = held_back_text(text, burst.held_back);
      emit(s, Line{burst.level, topic, summary});
    }
    burst = Burst{t, 0, 0, level};
  }
  if (++burst.seen > BURST) {
    ++burst.held_back;
    return;
  }
  emit(s, Line{level, topic, text});
}

void caught(std::string_view topic, std::string_view what) noexcept {
  try {
    std::string line(what);
    line += " failed: ";
    try {
      throw;
    } catch (const std::bad_alloc&) {
      line += "out of memory";
    } catch (const std::exception& error) {
      line += error.what();
    } catch (...) {
      line += "an error of unknown kind";
    }
    warning(topic, line);
  } catch (...) {
    // Without memory for the line there is nothing left to say it with.
  }
}

void flush() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  flush_held(s);
}

void write_to_stderr(const std::string& domain, const Line& line) {
  if ((line.level == Level::Info || line.level == Level::Debug) && !debug_enabled(domain))
    return;
  const std::string_view name = level_name(line.level);
  std::fprintf(stderr, "%s-%.*s: %.*s: %.*s\n", domain.c_str(), static_cast<int>(name.size()),
               name.data(), static_cast<int>(line.topic.size()), line.topic.data(),
               static_cast<int>(line.text.size()), line.text.data());
  std::fflush(stderr);
}

} // namespace zv::log
