#include "bridge/command_families.h"
#include "bridge/command_name.h"

namespace zv::bridge::detail {
namespace {

Result<std::string> event_arg(const Json& args) {
  auto event = args.at("event").get<std::string>();
  if (!valid_event_name(event)) {
    return make_error(
        "invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  return event;
}

// Payloads are optional; an absent one is delivered as null.
std::string payload_arg(const Json& args) {
  const auto found = args.find("payload");
  const Json payload = found == args.end() ? Json(nullptr) : *found;
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The target of emit_to: a web view label, given as a text or as an object
// with a "label" field.
std::string target_arg(const Json& args) {
  const Json& target = args.at("target");
  if (target.is_object())
    return target.at("label").get<std::string>();
  return target.get<std::string>();
}

} // namespace

void register_event_family(Bridge& bridge) {
  PageEvents& events = bridge.page_events();
  bridge.add_command(core_command("event", "listen"),
                     [&events](platform::App&, const platform::BridgeCall& call,
                               const Json& args) -> Result<Json> {
                       auto event = event_arg(args);
                       if (!event)
                         return event.error();
                       return Json(events.listen(caller_webview(call), std::move(*event),
                                                 args.at("handler").get<std::uint64_t>()));
                     });
  bridge.add_command(
      core_command("event", "unlisten"),
      [&events](platform::App&, const platform::BridgeCall& call,
                const Json& args) -> Result<Json> {
        auto event = event_arg(args);
        if (!event)
          return event.error();
        // A page can only remove its own listeners.
        if (!events.unlisten(caller_webview(call), *event, args.at("id").get<std::uint64_t>())) {
          return make_error("no such listener");
        }
        return Json(nullptr);
      });
  // emit goes through the shell's event bus, which runs the in-process
  // listeners and hands the event to every subscribed page.
  EventBus& bus = bridge.events();
  bridge.add_command(
      core_command("event", "emit"),
      [&bus](platform::App&, const platform::BridgeCall&, const Json& args) -> Result<Json> {
        auto event = event_arg(args);
        if (!event)
          return event.error();
        bus.emit(*event, payload_arg(args));
        return Json(nullptr);
      });
  bridge.add_command(
      core_command("event", "emit_to"),
      [&events](platform::App&, const platform::BridgeCall&, const Json& args) -> Result<Json> {
        auto event = event_arg(args);
        if (!event)
          return event.error();
        events.deliver_to(target_arg(args), *event, payload_arg(args));
        return Json(nullptr);
      });
}

} // namespace zv::bridge::detail
