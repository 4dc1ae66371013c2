/*
 * Splices the script from opener_click_script into a small Node program, runs that as a child
 * process and compares everything it prints. The program catches the click listener the script
 * registers, hands it made-up events and prints one line per click: "diverted" if the handler
 * prevented the default, otherwise "left", then any bridge calls. The output is compared as one
 * string, so the click calls and the expected lines must stay in the same order.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "desktop/opener_script.h"

namespace zv::desktop {
namespace {

// Runs the click script in Node against stand-in events: the script only
// touches the event, its composed path and URL, which behave the same there.
const char* const HARNESS = R"JS(
let handler = null;
const calls = [];
globalThis.window = {
  addEventListener(type, fn, options) {
    if (type === 'click' && !options) handler = fn;
  },
};
globalThis.__bridge = { invoke(cmd, args) { calls.push(cmd + ' ' + JSON.stringify(args)); return Promise.resolve(); } };
@SCRIPT@
function a(href, target) { return { nodeName: 'a', href: href, target: target || '' }; }
const span = { nodeName: 'SPAN' };
function click(name, options, path) {
  calls.length = 0;
  const event = {
    isTrusted: !!options.trusted, defaultPrevented: !!options.prevented, button: options.button || 0,
    metaKey: !!options.meta, altKey: !!options.alt, ctrlKey: !!options.ctrl, shiftKey: !!options.shift,
    composedPath() { return path.concat([{ nodeName: 'BODY' }, { nodeName: '#document' }, window]); },
    preventDefault() { this.defaultPrevented = true; },
  };
  let outcome;
  try { handler(event); outcome = event.defaultPrevented && !options.prevented ? 'diverted' : 'left'; }
  catch (e) { outcome = 'script error'; }
  console.log(name + ': ' + outcome + (calls.length ? ' ' + calls.join(';') : ''));
}
click('plain http', {}, [a('http://x.test/')]);
click('blank https', {}, [a('https://x.test/p', '_blank')]);
click('ctrl mailto', { ctrl: true }, [a('mailto:me@x.test')]);
click('shift tel', { shift: true }, [a('tel:+49123')]);
click('meta blank', { meta: true }, [a('https://x.test/', '_blank')]);
click('alt blank', { alt: true }, [a('https://x.test/', '_blank')]);
click('middle button', { button: 1 }, [a('https://x.test/', '_blank')]);
click('already prevented', { prevented: true }, [a('https://x.test/', '_blank')]);
click('blank ftp', {}, [a('ftp://x.test/f', '_blank')]);
click('nested span', {}, [span, a('https://x.test/n', '_blank')]);
click('no anchor', { ctrl: true }, [span]);
click('empty address', {}, [a('', '_blank')]);
click('target _self', {}, [a('https://x.test/', '_self')]);
click('unparsable', {}, [a('not a url', '_blank')]);
click('user blank https', { trusted: true }, [a('https://x.test/p', '_blank')]);
click('user ctrl mailto', { trusted: true, ctrl: true }, [a('mailto:me@x.test')]);
)JS";

// A click with ctrl or shift is diverted without a "_blank" target, while meta or alt leaves even
// a "_blank" link alone. For "already prevented" the harness prints "left" whatever the handler
// does, so the missing bridge call is what shows that it kept out. An address that can't be parsed
// throws out of the handler; the harness catches that, and the later clicks still run.
TEST(OpenerScript, DivertsExactlyTheClicksItShould) {
  // Tests the same absolute path that the command below runs, so a machine without Node there
  // skips instead of failing.
  if (::access("/usr/bin/node", X_OK) != 0) {
    GTEST_SKIP() << "node is not installed";
  }
  std::string program = HARNESS;
  const std::string script = opener_click_script("__bridge.invoke", "opener::open_url");
  // 8 is the length of "@SCRIPT@". The marker stands after window and __bridge are set up and
  // before the first click, so the listener is registered in time. If the marker were gone, find
  // would return npos and replace would throw.
  program.replace(program.find("@SCRIPT@"), 8, script);

  // A writable array, because mkstemps puts the chosen name in place of the X's. The 3 passed to
  // it is the length of ".js", which has to stay at the end.
  char templ[] = "/tmp/zv-opener-XXXXXX.js";
  const int fd = ::mkstemps(templ, 3);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node reads it.
  std::ofstream(templ) << program;
  // Standard error is folded into the output, so a syntax error in the script shows up in the
  // failure message of the exit status check.
  const std::string command = std::string("/usr/bin/node ") + templ + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads until end of file, in as many chunks as it takes, before pclose waits for the child.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  EXPECT_EQ(::pclose(pipe), 0) << output;
  std::filesystem::remove(templ);

  EXPECT_EQ(output, "plain http: left\n"
                    "blank https: diverted opener::open_url {\"url\":\"https://x.test/p\"}\n"
                    "ctrl mailto: diverted opener::open_url {\"url\":\"mailto:me@x.test\"}\n"
                    "shift tel: diverted opener::open_url {\"url\":\"tel:+49123\"}\n"
                    "meta blank: left\n"
                    "alt blank: left\n"
                    "middle button: left\n"
                    "already prevented: left\n"
                    "blank ftp: left\n"
                    "nested span: diverted opener::open_url {\"url\":\"https://x.test/n\"}\n"
                    "no anchor: left\n"
                    "empty address: left\n"
                    "target _self: left\n"
                    "unparsable: script error\n"
                    // The user's own clicks are the web view's to ask for.
                    "user blank https: left\n"
                    "user ctrl mailto: left\n");
}

} // namespace
} // namespace zv::desktop
