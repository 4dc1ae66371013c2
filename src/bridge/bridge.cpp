#include "bridge/bridge.h"

#include <exception>
#include <memory>
#include <optional>

#include "bridge/access_check.h"
#include "bridge/command_name.h"
#include "bridge/invoke_key.h"
#include "bridge/local_origin.h"
#include "bridge/page_script.h"
#include "util/log.h"

namespace zv::bridge {
namespace {

// Deepest nesting of arrays and objects in a JSON text, stopping early once
// `limit` is passed. Brackets inside strings do not count.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Answer {
  bool ok = false;
  std::string text;
};

// Runs a handler and turns its result, or what it threw, into the reply.
Answer run_handler(const Handler& handler, platform::App& app, const platform::BridgeCall& call,
                   const Json& args, const std::string& name) {
  try {
    Result<Json> result = handler(app, call, args);
    if (result.has_value())
      return {true, dump(result.value())};
    return {false, result.error().message};
  } catch (const Json::exception&) {
    // The page's mistake, told to the page; its arguments stay out of the log.
    log::debug("bridge", "command " + name + " got arguments of the wrong form");
    return {false, "invalid arguments for command " + name};
  } catch (const std::exception& error) {
    log::warning("bridge", "command " + name + " failed: " + error.what());
    return {false, "command " + name + " failed: " + error.what()};
  } catch (...) {
    log::warning("bridge", "command " + name + " failed");
    return {false, "command " + name + " failed"};
  }
}

} // namespace

std::string not_allowed_message(std::string_view full_name) {
  std::string message = "Command ";
  return message.append(full_name).append(" not allowed by ACL");
}

std::string not_found_message(std::string_view name) {
  std::string message = "Command ";
  return message.append(name).append(" not found");
}

Bridge::Bridge(platform::App& app, EventBus& events, std::string invoke_key,
               std::string local_scheme, const AccessGrant& grant)
    : m_app(app), m_events(events), m_invoke_key(std::move(invoke_key)),
      m_local_scheme(std::move(local_scheme)), m_grant(grant), m_page_events(app) {
  m_to_pages = m_events.listen_all([this](const std::string& event, const std::string& payload) {
    m_page_events.deliver(event, payload);
  });
}

Bridge::~Bridge() {
  m_events.unlisten(m_to_pages);
}

void Bridge::add_command(std::string full_name, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_commands.insert_or_assign(std::move(full_name), std::move(handler));
}

void Bridge::add_blocking_command(std::string full_name, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_blocking.insert(full_name);
  m_commands.insert_or_assign(std::move(full_name), std::move(handler));
}

void Bridge::add_app_command(std::string name, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_app_commands.insert_or_assign(std::move(name), std::move(handler));
}

Handler Bridge::find(const std::map<std::string, Handler, std::less<>>& table,
                     std::string_view name) const {
  std::lock_guard lock(m_mutex);
  const auto it = table.find(name);
  return it == table.end() ? Handler{} : it->second;
}

std::string Bridge::page_script() const {
  return build_page_script(m_invoke_key);
}

platform::DocumentToken Bridge::new_document_token() const {
  // The token is drawn like the invoke key and has the same shape.
  static_assert(DOCUMENT_TOKEN_BYTES == INVOKE_KEY_BYTES);
  auto token = generate_invoke_key();
  if (!token)
    return {};
  auto script = build_document_token_script(*token);
  return {std::move(*token), std::move(script)};
}

void Bridge::page_changed(std::string_view webview_label) {
  m_page_events.forget_webview(webview_label);
  m_resources.close_all(webview_label);
}

void Bridge::handle(const platform::BridgeCall& call, const platform::BridgeReply& reply) {
  // Until the key has been checked nothing about the call is trusted, and a
  // call that cannot show the key gets no answer at all: a page without the
  // key learns nothing, not even whether a command exists.
  // What is dropped is said without the call's body, key or token: the
  // window's label is all the line names.
  if (call.body.size() > MAX_BODY_BYTES || nesting_exceeds(call.body, MAX_BODY_DEPTH)) {
    log::warning("bridge", "a call from `" + call.window_label + "` was dropped: it is too large");
    return;
  }
  Json body = Json::parse(call.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    log::warning("bridge",
                 "a call from `" + call.window_label + "` was dropped: it is not a bridge call");
    return;
  }
  const auto key = body.find("key");
  if (key == body.end() || !key->is_string() ||
      !invoke_key_equals(key->get_ref<const std::string&>(), m_invoke_key)) {
    log::warning("bridge", "a call from `" + call.window_label +
                               "` was dropped: it does not carry this launch's invoke key");
    return;
  }
  // A call that does not name the web view's current document was made by a
  // document that has been replaced since (its old rights must not carry
  // over to the page that took its place), or by a frame, which never holds
  // a token. Either way it goes unanswered.
  const auto doc = body.find("doc");
  if (doc == body.end() || !doc->is_string() ||
      !invoke_key_equals(doc->get_ref<const std::string&>(), call.document_token)) {
    // Also what a page that has just been replaced leaves behind: a detail.
    log::info("bridge", "a call from `" + call.window_label +
                            "` was dropped: it comes from a document no longer shown");
    return;
  }

  const auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) {
    reply(false, "invalid bridge call: the command name must be a string");
    return;
  }
  const std::string& name = cmd->get_ref<const std::string&>();
  if (name.size() > MAX_COMMAND_NAME_BYTES) {
    reply(false, "invalid bridge call: the command name is too long");
    return;
  }
  Json args = Json::object();
  if (const auto found = body.find("args"); found != body.end() && !found->is_null()) {
    if (!found->is_object()) {
      reply(false, "invalid bridge call: the arguments must be an object");
      return;
    }
    args = std::move(*found);
  }

  const CommandName parsed = parse_command_name(name);
  Handler handler;
  if (parsed.family) {
    const Caller caller{call.window_label, call.webview_label, call.page_url,
                        is_local_page_url(call.page_url, m_local_scheme)};
    if (check_access(m_grant, name, caller).empty()) {
      reply(false, not_allowed_message(name));
      return;
    }
    handler = find(m_commands, name);
  } else {
    handler = find(m_app_commands, name);
  }
  if (!handler) {
    reply(false, not_found_message(name));
    return;
  }

  bool blocking = false;
  if (parsed.family) {
    std::lock_guard lock(m_mutex);
    blocking = m_blocking.contains(name);
  }
  if (!blocking) {
    const Answer answer = run_handler(handler, m_app, call, args, name);
    reply(answer.ok, answer.text);
    return;
  }
  // The page's promise settles on the event loop like every other reply;
  // the wait happens on a worker of its own.
  platform::App& app = m_app;
  app.spawn([&app, handler = std::move(handler), call, args = std::move(args), name, reply] {
    auto answer = std::make_shared<Answer>(run_handler(handler, app, call, args, name));
    (void)app.post([reply, answer] { reply(answer->ok, answer->text); });
  });
}

} // namespace zv::bridge
