#pragma once

// Weak references on the GObjects that the WebKit fixtures create, so that a
// test which keeps a web view or a window alive past its own end fails. The
// check runs once the test and its fixture are gone.

#include <glib-object.h>

#include <chrono>
#include <string>
#include <vector>

namespace zv::webkit_test {

// Watches `object` from now on; `what` names it in a failure.
void watch_for_leaks(gpointer object, std::string what);

// Spins the main loop until every watched object is finalised or `timeout`
// has passed, then forgets them all and returns the names of those that are
// still alive.
std::vector<std::string> take_survivors(std::chrono::milliseconds timeout);

} // namespace zv::webkit_test
