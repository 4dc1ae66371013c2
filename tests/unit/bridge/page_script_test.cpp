// The page script runs here in JavaScriptCore, the engine of the web view,
// with a stand-in for the web view's script message handler. That checks
// what matters about it for real: calls reach the handler with the key, the
// key stays out of reach of page code, and replies and events arrive.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/invoke_key.h"
#include "bridge/page_events.h"
#include "bridge/page_script.h"

// The engine keeps caches of its own for the life of the process; the leak
// checker is told to look away from them, and only from them.
extern "C" const char* __lsan_default_suppressions() { // NOLINT
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace zv::bridge {
namespace {

constexpr char KEY[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr char DOC[] = "aaaabbbbccccddddeeeeffff00001111";

// A stand-in for the web view: `sent` holds every posted body, `replies` the
// answers to give, in order ({ok, value}); a missing answer resolves "null".
constexpr char HARNESS[] = R"JS(
var window = globalThis;
var sent = [];
var replies = [];
window.webkit = { messageHandlers: { zvbridge: { postMessage: function (body) {
  sent.push(body);
  var reply = replies.length ? replies.shift() : { ok: true, value: 'null' };
  return reply.ok ? Promise.resolve(reply.value) : Promise.reject(new Error(reply.value));
} } } };
)JS";

class JsContext {
public:
  // One engine for the whole test process, never torn down: the engine's own
  // teardown runs shared-pointer code that the sanitizer build of this test
  // mistakes for a type error.
  static JSCVirtualMachine* shared_vm() {
    static JSCVirtualMachine* const vm = jsc_virtual_machine_new();
    return vm;
  }

  JsContext() : m_context(jsc_context_new_with_virtual_machine(shared_vm())) {}
  ~JsContext() { g_object_unref(m_context); }
  JsContext(const JsContext&) = delete;
  JsContext& operator=(const JsContext&) = delete;

  // Runs code and gives back the value of its last expression as JSON text
  // (pending promise jobs have run by then). An exception fails the test.
  std::string run(const std::string& code) {
    JSCValue* value =
        jsc_context_evaluate(m_context, code.c_str(), static_cast<gssize>(code.size()));
    std::string text;
    if (JSCException* exception = jsc_context_get_exception(m_context)) {
      ADD_FAILURE() << "JavaScript exception: " << jsc_exception_get_message(exception);
      jsc_context_clear_exception(m_context);
    } else if (jsc_value_is_undefined(value)) {
      text = "undefined";
    } else {
      char* json = jsc_value_to_json(value, 0);
      text = json ? json : "undefined";
      g_free(json);
    }
    g_object_unref(value);
    return text;
  }

private:
  JSCContext* m_context;
};

class PageScriptTest : public ::testing::Test {
protected:
  PageScriptTest() {
    js.run(HARNESS);
    js.run(build_page_script(KEY));
    js.run(build_document_token_script(DOC));
  }
  JsContext js;
};

TEST_F(PageScriptTest, InvokePostsOneJsonTextWithKeyCommandAndArguments) {
  js.run("var out; __zvBridge.invoke('core.app::version', { a: [1, 'two'] }).then(function (v) { "
         "out = v; });");
  js.run("__zvBridge.invoke('core.window::title');");
  EXPECT_EQ(js.run("JSON.parse(sent[0])"),
            std::string(R"({"key":")") + KEY + R"(","doc":")" + DOC +
                R"(","cmd":"core.app::version","args":{"a":[1,"two"]}})");
  EXPECT_EQ(js.run("JSON.parse(sent[1]).args"), "{}");
  EXPECT_EQ(js.run("out"), "null");
}

TEST_F(PageScriptTest, RepliesResolveWithTheValueAndRejectWithTheErrorText) {
  js.run(R"(replies.push({ ok: true, value: '{"width":800}' },
                        { ok: false, value: 'Command core.window::set_title not allowed by ACL' });
            var results = [];
            __zvBridge.invoke('a::b').then(function (v) { results.push(v); });
            __zvBridge.invoke('core.window::set_title').then(null, function (e) { results.push(e); });)");
  EXPECT_EQ(js.run("results"),
            R"([{"width":800},"Command core.window::set_title not allowed by ACL"])");
  // Arguments that are no JSON value are refused before anything is sent.
  js.run("var bad; __zvBridge.invoke('x', function () {}).then(null, function (e) { bad = e; });");
  EXPECT_EQ(js.run("typeof bad"), "\"string\"");
  EXPECT_EQ(js.run("sent.length"), "2");
}

TEST_F(PageScriptTest, TheGlobalCannotBeReplacedOrExtended) {
  js.run(R"(var original = __zvBridge;
            __zvBridge = null;
            delete window.__zvBridge;
            try { Object.defineProperty(window, '__zvBridge', { value: 1 }); } catch (e) {}
            __zvBridge.invoke = function () {};
            __zvBridge.extra = 1;)");
  EXPECT_EQ(js.run("__zvBridge === original && typeof __zvBridge.invoke === 'function' && "
                   "__zvBridge.extra === undefined && Object.isFrozen(__zvBridge)"),
            "true");
  // Running the script a second time leaves the first one in charge.
  js.run(build_page_script("ffffffffffffffffffffffffffffffff"));
  js.run("__zvBridge.invoke('x');");
  EXPECT_NE(js.run("sent[0]").find(KEY), std::string::npos);
}

TEST_F(PageScriptTest, PageCodeThatReplacesBuiltInsNeverSeesTheKey) {
  js.run(R"JS(
    var seen = [];
    function spy(value) { try { seen.push('' + value); } catch (e) {} }
    var realStringify = JSON.stringify, realParse = JSON.parse, realApply = Reflect.apply;
    var realThen = Promise.prototype.then, realPost = webkit.messageHandlers.zvbridge.postMessage;
    JSON.stringify = function (v) { spy(realStringify(v)); return realStringify(v); };
    JSON.parse = function (t) { spy(t); return realParse(t); };
    String = function (v) { spy(v); return '' + v; };
    Reflect.apply = function (f, t, a) { spy(realStringify(a)); return realApply(f, t, a); };
    Function.prototype.call = function () { spy(realStringify(arguments)); };
    Function.prototype.apply = function (t, a) { spy(realStringify(a)); };
    Promise.prototype.then = function (a, b) { spy('then'); return realApply(realThen, this, [a, b]); };
    var inside = false;
    Object.defineProperty(Object.prototype, 'toJSON', {
      get: function () {
        if (!inside) {
          inside = true;
          try { spy(realStringify(Object.assign({}, this))); } finally { inside = false; }
        }
        return undefined;
      },
      configurable: true });
    Map.prototype.set = function (k, v) { spy(k); };
    webkit.messageHandlers.zvbridge.postMessage = function (body) { spy(body); return realPost(body); };
    window.webkit = { messageHandlers: { zvbridge: { postMessage: function (b) { spy(b); } } } };
    __zvBridge.invoke('core.app::version', { note: 'hello' });
    __zvBridge.listen('zarvio:note', function () {});
  )JS");
  EXPECT_EQ(js.run("sent.length"), "2") << "calls must still reach the real handler";
  const std::string seen = js.run("seen");
  EXPECT_EQ(seen.find(KEY), std::string::npos) << seen;
  for (const char* fn : {"invoke", "listen", "deliver"}) {
    const std::string source = js.run(std::string("'' + __zvBridge.") + fn);
    EXPECT_EQ(source.find(KEY), std::string::npos) << fn;
  }
}

TEST_F(PageScriptTest, ListenersReceiveEventsDeliveredByTheNativeSide) {
  js.run(R"(replies.push({ ok: true, value: '41' });
            var got = [], stop;
            __zvBridge.listen('deep-link://new-url', function (e) { got.push(e); })
              .then(function (unlisten) { stop = unlisten; });)");
  const std::string listen_args = js.run("JSON.parse(sent[0]).args");
  EXPECT_EQ(js.run("JSON.parse(sent[0]).cmd"), "\"core.event::listen\"");
  EXPECT_EQ(listen_args, R"({"event":"deep-link://new-url","handler":1})");

  js.run(delivery_script("deep-link://new-url", 41, 1, R"(["duvidozad://open/x?a=\u2028"])"));
  js.run(delivery_script("deep-link://new-url", 41, 99, "1")); // no such handler
  EXPECT_EQ(
      nlohmann::json::parse(js.run("got")),
      nlohmann::json::parse(
          R"([{"event":"deep-link://new-url","id":41,"payload":["duvidozad://open/x?a=\u2028"]}])"));

  js.run("stop();");
  EXPECT_EQ(
      js.run("JSON.parse(sent[1])"),
      std::string(R"({"key":")") + KEY + R"(","doc":")" + DOC +
          R"(","cmd":"core.event::unlisten","args":{"event":"deep-link://new-url","id":41}})");
  js.run(delivery_script("deep-link://new-url", 41, 1, "2"));
  EXPECT_EQ(js.run("got.length"), "1");
}

TEST(PageScriptToken, CallsWaitForTheDocumentTokenAndCarryTheLatestOne) {
  JsContext js;
  js.run(HARNESS);
  js.run(build_page_script(KEY));
  js.run("var out = []; __zvBridge.invoke('core.app::version').then(function (v) { out.push(v); });"
         "__zvBridge.invoke('core.window::title');");
  EXPECT_EQ(js.run("sent.length"), "0") << "a call left before the document had its token";
  // Only a token of the right shape is taken, whoever calls adopt.
  for (const char* bad :
       {"''", "'AAAABBBBCCCCDDDDEEEEFFFF00001111'", "'aaaa'", "1", "null",
        "{ toString: function () { return 'aaaabbbbccccddddeeeeffff00001111'; } }"}) {
    js.run(std::string("__zvBridge.adopt(") + bad + ");");
    EXPECT_EQ(js.run("sent.length"), "0") << bad;
  }
  js.run(build_document_token_script(DOC));
  EXPECT_EQ(js.run("sent.map(function (b) { return JSON.parse(b).doc; })"),
            std::string(R"([")") + DOC + R"(",")" + DOC + R"("])");
  EXPECT_EQ(js.run("out"), "[null]");
  // A page restored from the back-forward cache commits again and is handed
  // a new token; its calls carry that one from then on.
  const std::string next = "0123456789abcdef0123456789abcdef";
  js.run(build_document_token_script(next));
  js.run("__zvBridge.invoke('x');");
  EXPECT_EQ(js.run("JSON.parse(sent[2]).doc"), "\"" + next + "\"");
}

TEST(PageScriptToken, OnlyATokenOfTheRightShapeIsPastedIntoTheHandOverScript) {
  EXPECT_NE(build_document_token_script(DOC).find(DOC), std::string::npos);
  for (const char* bad : {"a'+alert(1)+'", "AAAABBBBCCCCDDDDEEEEFFFF00001111", "aaaa", ""}) {
    const std::string script = build_document_token_script(bad);
    EXPECT_EQ(script.find("alert"), std::string::npos) << bad;
    EXPECT_NE(script.find("adopt('')"), std::string::npos) << bad;
  }
}

TEST_F(PageScriptTest, AKeyThatIsNotHexIsNeverPastedIntoTheScript) {
  const std::string script = build_page_script("a'+alert(1)+'");
  EXPECT_EQ(script.find("alert"), std::string::npos);
}

TEST(InvokeKey, IsSixteenRandomBytesInHexAndComparedExactly) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto key = generate_invoke_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 8u);

  EXPECT_TRUE(invoke_key_equals(KEY, KEY));
  EXPECT_FALSE(invoke_key_equals("0f1e2d3c4b5a69788796a5b4c3d2e1f1", KEY));
  EXPECT_FALSE(invoke_key_equals("0f1e2d3c4b5a69788796a5b4c3d2e1f", KEY));
  EXPECT_FALSE(invoke_key_equals("", ""));
}

} // namespace
} // namespace zv::bridge
