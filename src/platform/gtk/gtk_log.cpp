#include <glib.h>

#include "platform/log_sink.h"
#include "util/log.h"

namespace zv::platform {

namespace {

// The journal's priorities for GLib's levels, as GLib itself maps them.
const char* journal_priority(log::Level level) {
  switch (level) {
  case log::Level::Critical:
  case log::Level::Warning:
    return "4";
  case log::Level::Message:
    return "5";
  case log::Level::Info:
    return "6";
  case log::Level::Debug:
    return "7";
  }
  return "5";
}

GLogLevelFlags glib_level(log::Level level) {
  switch (level) {
  case log::Level::Critical:
    return G_LOG_LEVEL_CRITICAL;
  case log::Level::Warning:
    return G_LOG_LEVEL_WARNING;
  case log::Level::Message:
    return G_LOG_LEVEL_MESSAGE;
  case log::Level::Info:
    return G_LOG_LEVEL_INFO;
  case log::Level::Debug:
    return G_LOG_LEVEL_DEBUG;
  }
  return G_LOG_LEVEL_MESSAGE;
}

} // namespace

void use_desktop_log(const std::string& domain) {
  // GLib's default writer sends the fields to the session journal when
  // standard error is connected to it (an app the desktop started) and
  // prints them on standard error otherwise; it also applies
  // G_MESSAGES_DEBUG to the Info and Debug lines.
  log::set_sink(domain, [domain](const log::Line& line) {
    const std::string message =
        std::string(line.topic) + ": " + std::string(line.text.data(), line.text.size());
    const std::string topic(line.topic);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", domain.c_str(), -1},
        // What `journalctl -t` finds the lines by.
        {"SYSLOG_IDENTIFIER", domain.c_str(), -1},
        {"PRIORITY", journal_priority(line.level), -1},
        {"MESSAGE", message.c_str(), -1},
        {"ZV_TOPIC", topic.c_str(), -1},
    };
    g_log_structured_array(glib_level(line.level), fields, G_N_ELEMENTS(fields));
  });
}

} // namespace zv::platform
