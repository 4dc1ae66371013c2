#pragma once

// The command bridge's native side: every call a page sends through its web
// view arrives here. A call is checked for the launch's invoke key, then for
// its shape, then (for family commands) against the access grant, and only
// then handed to the handler registered under its full name.
//
// What a platform backend does with it:
//  - draws the launch's key with generate_invoke_key() and builds one Bridge;
//  - runs page_script() at document start in the top-level document of
//    every page of every web view, and in no sub-frame: the caller's origin
//    is taken from the top-level document, so a frame must never hold the key;
//  - when a top-level document commits, keeps the URI it committed with,
//    draws new_document_token() and evaluates its script in that document;
//  - registers a script message handler with reply named
//    MESSAGE_HANDLER_NAME; each message (a JSON text) becomes one BridgeCall
//    whose labels come from the receiving web view and whose page URL and
//    document token are those of its current committed document. Whether
//    that URL is a local page is decided here, with the URL parser;
//  - settles the page's promise from the reply: ok resolves it with the JSON
//    text as a string (the page script parses it), an error rejects it with
//    the error text; a call never replied to leaves the promise pending;
//  - calls page_changed() when a new top-level document commits in a web
//    view or the web view goes away.
// The bridge itself hands every event of the shell's event bus to the pages
// that subscribed to it, after the bus's in-process listeners.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/grant.h"
#include "bridge/page_events.h"
#include "bridge/resource_table.h"
#include "platform/app.h"
#include "util/event_bus.h"
#include "util/result.h"

namespace zv::bridge {

using Json = nlohmann::json;

// A command's native code: the running application, the call as delivered
// (who called, from where) and the call's arguments, always a JSON object.
using Handler = std::function<Result<Json>(platform::App& app, const platform::BridgeCall& call,
                                           const Json& args)>;

// Bodies larger than this are not parsed at all; no page of this shell sends
// anything near it.
inline constexpr std::size_t MAX_BODY_BYTES = 32u * 1024u * 1024u;
// Deeper nesting is refused before parsing, so neither the parser nor any
// handler that walks the arguments can exhaust the stack.
inline constexpr std::size_t MAX_BODY_DEPTH = 64;
inline constexpr std::size_t MAX_COMMAND_NAME_BYTES = 256;

std::string not_allowed_message(std::string_view full_name);
std::string not_found_message(std::string_view name);

class Bridge {
public:
  // `app` and `events` must outlive the bridge; pages hear every event of
  // `events` they subscribe to. `invoke_key` is the launch's key; it is kept
  // here and in the page script only. `local_scheme` names the scheme whose
  // pages (on host "localhost") count as local.
  Bridge(platform::App& app, EventBus& events, std::string invoke_key, std::string local_scheme,
         const AccessGrant& grant = shell_grant());
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the handler of a family command under its full name, replacing
  // any earlier one. Registering does not grant: the access check still
  // decides who may call it.
  void add_command(std::string full_name, Handler handler);
  // Registers a family command whose handler may wait (for a program it
  // starts, for D-Bus, for the network). It runs on the worker pool and its
  // reply is posted back to the event loop, so the loop never waits for it.
  void add_blocking_command(std::string full_name, Handler handler);
  // Registers an application command (a name without a family). These are
  // not checked against the grant.
  void add_app_command(std::string name, Handler handler);

  // Handles one call. `reply` is called exactly once unless the call is
  // dropped (wrong or missing key, a document token other than the current
  // document's, unreadable body), in which case it is never called. It is
  // called synchronously, except for a blocking command: then the handler runs
  // on a worker and `reply` is posted to the event loop (and never called if
  // the loop is gone by then).
  void handle(const platform::BridgeCall& call, const platform::BridgeReply& reply);

  // The script every page of every web view must run at document start.
  std::string page_script() const;
  // A fresh random token for a document that has just committed, with the
  // script that hands it over. An empty token if the random source failed:
  // that document's calls are then all dropped.
  platform::DocumentToken new_document_token() const;

  // Forgets what the page of a web view subscribed to and the resources it
  // held. Called when a new top-level document commits in a web view, or
  // when its window is destroyed.
  void page_changed(std::string_view webview_label);

  PageEvents& page_events() { return m_page_events; }
  EventBus& events() { return m_events; }
  ResourceTable& resources() { return m_resources; }
  platform::App& app() { return m_app; }

private:
  Handler find(const std::map<std::string, Handler, std::less<>>& table,
               std::string_view name) const;

  platform::App& m_app;
  EventBus& m_events;
  ListenerId m_to_pages = 0;
  const std::string m_invoke_key;
  const std::string m_local_scheme;
  const AccessGrant& m_grant;
  PageEvents m_page_events;
  ResourceTable m_resources;
  mutable std::mutex m_mutex;
  std::map<std::string, Handler, std::less<>> m_commands;
  std::map<std::string, Handler, std::less<>> m_app_commands;
  std::set<std::string, std::less<>> m_blocking;
};

} // namespace zv::bridge
