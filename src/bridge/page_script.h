#pragma once

// The page side of the bridge: a script generated per launch, run at
// document start in the top-level document of every page of every web view,
// before any page script.
//
// It defines one frozen, non-writable, non-configurable global, PAGE_GLOBAL,
// with three functions:
//   invoke(cmd, args) -> Promise     sends a call; resolves with the result,
//                                    rejects with the error text
//   listen(event, fn) -> Promise     subscribes fn and resolves with a
//                                    function that unsubscribes it
//   deliver(message)                 called by the native side to hand an
//                                    event to a subscribed function
//   adopt(token)                     called by the native side once the
//                                    document has committed, with the token
//                                    that names this document
//
// Calls travel as one JSON text {"key", "doc", "cmd", "args"} through the web view's
// script message handler MESSAGE_HANDLER_NAME, whose postMessage returns a
// promise settled with the native reply. The invoke key exists only as a
// constant in the script's outer closure: no exposed function's source text
// holds it, and every built-in the script relies on is captured before page
// scripts can replace it.

#include <string>
#include <string_view>

namespace zv::bridge {

inline constexpr std::string_view PAGE_GLOBAL = "__zvBridge";
inline constexpr std::string_view MESSAGE_HANDLER_NAME = "zvbridge";

// `invoke_key` must be a key from generate_invoke_key() (hex digits only).
std::string build_page_script(std::string_view invoke_key);

inline constexpr std::size_t DOCUMENT_TOKEN_BYTES = 16;

// The script that hands a committed document its token (32 lower-case hex
// digits). Calls made before it ran wait in the page; a document never sends
// a call without a token.
std::string build_document_token_script(std::string_view token);

} // namespace zv::bridge
