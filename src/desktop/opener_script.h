#pragma once

#include <string>
#include <string_view>

namespace zv::desktop {

// The page script that sends some link clicks to the desktop's opener
// instead of the web view: a click dispatched by the page's own script (the
// user's clicks are left to the web view, which asks the shell for a new
// window itself) with the primary button and neither Command (meta) nor
// Option (alt), not already handled, on an anchor with an address that opens
// in a new window ("_blank", or Control/Shift held), whose protocol is http,
// https, mailto or tel. The click's default action is prevented before the
// request goes out, so it never also navigates; the request's outcome is not
// awaited, and the access grant refuses it to every page of this build, so
// such a click opens nothing.
//
// `invoke_expr` is the bridge's invoke function as an expression (for example
// "window.__zvBridge.invoke"); `command_name` is the full name of open_url.
std::string opener_click_script(std::string_view invoke_expr, std::string_view command_name);

} // namespace zv::desktop
