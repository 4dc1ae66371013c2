/*
 * Checks how a second launch hands its arguments to the running copy and what that copy does with
 * them. A message is a head of NUL-separated fields (working directory, then perhaps an activation
 * token), a pair of NUL bytes, and the arguments joined by NUL bytes. `encode_handoff` and
 * `decode_handoff` must agree on these bytes, and a reader that knows no token must still get the
 * arguments. `on_second_instance` then shows and focuses the main window and routes the links.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/handoff_message.h"
#include "desktop/second_instance.h"
#include "support/fake_app.h"
#include "util/utf8.h"

namespace zv::desktop {
namespace {

using namespace std::string_literals;

TEST(Handoff, EncodeIsByteForByte) {
  // The `s` suffix keeps the full length of the literal; as a plain C string it would end at the
  // first NUL.
  EXPECT_EQ(encode_handoff({{"P", "L"}, "D"}), "D\0\0P\0L"s);
  EXPECT_EQ(encode_handoff({{"P"}, ""}), "\0\0P"s);
  // An empty argument also puts two NUL bytes side by side, so only the first pair in a message
  // can be the separator.
  EXPECT_EQ(encode_handoff({{"P", "", "x"}, "/w"}), "/w\0\0P\0\0x"s);
  EXPECT_EQ(encode_handoff({{}, "/w"}), "/w\0\0"s);
  // The token is a field of the head, after the working directory.
  EXPECT_EQ(encode_handoff({{"P", "L"}, "D", "tok_TIME42"}),
            "D\0activation-token=tok_TIME42\0\0P\0L"s);
  EXPECT_EQ(encode_handoff({{"P"}, "", "t"}), "\0activation-token=t\0\0P"s);
  // What is not a token is not sent.
  EXPECT_EQ(encode_handoff({{"P"}, "D", "a b"}), "D\0\0P"s);
}

// In `/w\0\0\0P\0\0x` the first two NUL bytes end the head and the third ends an empty first
// argument. Nothing after the pair still reads as one empty argument, so a message encoded with no
// arguments comes back with one.
TEST(Handoff, DecodeTable) {
  struct Case {
    std::string bytes;
    std::string cwd;
    std::vector<std::string> args;
    std::string token = {};
  };
  const std::vector<Case> cases = {
      {"D\0\0P\0L"s, "D", {"P", "L"}},
      // Empty arguments stay in the list, including one right after the pair.
      {"/w\0\0\0P\0\0x"s, "/w", {"", "P", "", "x"}},
      {"/w\0\0"s, "/w", {""}},
      // No pair: empty directory and one empty argument, whatever was sent.
      {"hello world", "", {""}},
      {"a\0b"s, "", {""}},
      {"", "", {""}},
      {"\0\0"s, "", {""}},
      {"d\0\0\0\0"s, "d", {"", "", ""}},
      // Fields of the head: the token, unknown ones skipped, a bad token dropped.
      {"D\0activation-token=x-1_TIME9\0\0P\0L"s, "D", {"P", "L"}, "x-1_TIME9"},
      {"\0activation-token=t\0\0\0P"s, "", {"", "P"}, "t"},
      {"D\0colour=red\0activation-token=t\0\0P"s, "D", {"P"}, "t"},
      {"D\0activation-token=\0\0P"s, "D", {"P"}},
      {"D\0activation-token=a b\0\0P"s, "D", {"P"}},
      {"D\0activation-token=a\tb\0\0P"s, "D", {"P"}},
      {"D\0activation-token=\xC3\xA9\0\0P"s, "D", {"P"}},
      {"D\0activation-token="s + std::string(513, 'a') + "\0\0P"s, "D", {"P"}},
      {"D\0Activation-Token=t\0\0P"s, "D", {"P"}},
      // A field after the pair is an argument like any other.
      {"D\0\0activation-token=t"s, "D", {"activation-token=t"}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_handoff(c.bytes);
    // Odd input is no failure: every row decodes, with empty parts where needed. Invalid UTF-8 is
    // what gives an empty optional.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->cwd, c.cwd);
    EXPECT_EQ(decoded->args, c.args);
    EXPECT_EQ(decoded->activation_token, c.token);
  }
}

TEST(Handoff, ActivationTokenFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string token;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"DESKTOP_STARTUP_ID", "launcher-12_TIME345"}}, "launcher-12_TIME345"},
      {{{"XDG_ACTIVATION_TOKEN", "wl-tok"}, {"DESKTOP_STARTUP_ID", "x11-id"}}, "wl-tok"},
      // A value that is not a token gives way to the next variable.
      {{{"XDG_ACTIVATION_TOKEN", "has space"}, {"DESKTOP_STARTUP_ID", "x11-id"}}, "x11-id"},
      {{{"XDG_ACTIVATION_TOKEN", ""}}, ""},
  };
  for (const auto& c : cases) {
    // Replaces the real environment. An absent variable gives nullopt and one set to nothing gives
    // an empty string; neither yields a token.
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(handoff_activation_token(env), c.token);
  }
}

TEST(Handoff, RoundTripKeepsEveryArgument) {
  const std::vector<std::string> args = {"/usr/bin/duvidozad-desktop", "duvidozad://a/b?c=d", "",
                                         "\xC3\xA9t\xC3\xA9"};
  for (const std::string token : {"", "gnome-shell/app/1234-0-host_TIME56789"}) {
    const HandoffMessage message{args, "/home/u", token};
    // An empty optional never equals a message, so a failed decode is caught here too.
    EXPECT_EQ(decode_handoff(encode_handoff(message)), message);
  }
}

// A running copy of an earlier build knows only the plain format: working
// directory, two NUL bytes, the arguments joined by NUL bytes.
std::vector<std::string> plain_reader_args(const std::string& bytes) {
  // The token lies before the pair, in the part this reader throws away.
  const auto split = bytes.find("\0\0"s);
  if (split == std::string::npos)
    return {""};
  std::vector<std::string> args;
  std::string rest = bytes.substr(split + 2);
  // Takes one argument off the front per turn. What follows the last NUL is added after the loop
  // even if empty: `a\0\0b\0` gives `a`, empty, `b`, empty.
  for (std::size_t at; (at = rest.find('\0')) != std::string::npos; rest.erase(0, at + 1))
    args.push_back(rest.substr(0, at));
  args.push_back(rest);
  return args;
}

TEST(Handoff, AReaderOfThePlainFormatGetsEveryArgumentOfAMessageWithAToken) {
  const std::vector<std::vector<std::string>> cases = {
      {"/usr/bin/duvidozad-desktop", "duvidozad://chat/42"},
      {"/usr/bin/duvidozad-desktop", "", "activation-token=not-a-field", ""},
      {"/usr/bin/duvidozad-desktop"},
  };
  for (const auto& args : cases) {
    // With an empty directory the message begins with a NUL, which the token field must follow
    // directly; a pair there would turn the token into an argument.
    for (const std::string cwd : {"/home/u", ""}) {
      const std::string bytes = encode_handoff({args, cwd, "gnome-shell/app/1-0-h_TIME9"});
      ASSERT_NE(bytes.find("activation-token="), std::string::npos);
      EXPECT_EQ(plain_reader_args(bytes), args) << cwd;
    }
  }
}

TEST(Handoff, InvalidUtf8IsDropped) {
  EXPECT_FALSE(decode_handoff("d\0\0\xFF"s).has_value());
  EXPECT_FALSE(decode_handoff("\xC0\xAF\0\0x"s).has_value());     // overlong "/"
  EXPECT_FALSE(decode_handoff("d\0\0\xED\xA0\x80"s).has_value()); // surrogate
  EXPECT_FALSE(decode_handoff("d\0\0\xE2\x82"s).has_value());     // cut short
}

TEST(Handoff, SecondInstanceArgumentsAreMadeValidUtf8) {
  // The literal is split because a hex escape takes in all hex digits after it, and `b` is one.
  // The closing nullptr is not in the count of 3.
  const char* argv[] = {"/bin/x",
                        "duvidozad://a\xFF"
                        "b",
                        "ok", nullptr};
  const auto args = handoff_args(3, argv);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "duvidozad://a\xEF\xBF\xBD"
                     "b");
  EXPECT_EQ(args[2], "ok");
  // The working directory has to be valid UTF-8 as well, or decoding would drop the whole message.
  EXPECT_TRUE(decode_handoff(encode_handoff({args, handoff_cwd()})).has_value());
  // One replacement per maximal ill-formed part, as the Unicode Standard says.
  EXPECT_EQ(replace_invalid_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  // 80 cannot follow F0, so each byte is replaced on its own, while `\xE2\x82` above is a good
  // start cut short and gets one replacement.
  EXPECT_EQ(replace_invalid_utf8("\xF0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(SecondInstance, LinkPrefixIsExactAndByteForByte) {
  EXPECT_TRUE(is_shell_link_argument("duvidozad://x"));
  EXPECT_TRUE(is_shell_link_argument("duvidozad://"));
  EXPECT_FALSE(is_shell_link_argument("Duvidozad://x"));
  EXPECT_FALSE(is_shell_link_argument("DUVIDOZAD://x"));
  EXPECT_FALSE(is_shell_link_argument("duvidozad:/x/y/z"));
  EXPECT_FALSE(is_shell_link_argument("duvidozad:"));
  EXPECT_FALSE(is_shell_link_argument(" duvidozad://x"));
}

// Links are collected in `routed` instead of being opened. No window exists until a test adds one.
class SecondInstanceCallback : public ::testing::Test {
protected:
  std::shared_ptr<test::FakeApp> app = test::FakeApp::create();
  std::vector<std::string> routed;
  NavigateFn navigate = [this](const url::Url& u) { routed.push_back(u.href()); };
};

TEST_F(SecondInstanceCallback, ShowsAndFocusesMainThenRoutesLinksInOrder) {
  app->add_window("main");
  app->add_window("splashscreen");
  on_second_instance(*app,
                     {{"duvidozad://argv0/", "/usr/bin/duvidozad-desktop", "duvidozad://a/1",
                       "DUVIDOZAD://b/2", "duvidozad:/c", "https://x.test/", "duvidozad://d/4"},
                      "/home"},
                     navigate);
  EXPECT_EQ(app->requests(), (std::vector<std::string>{"main:show", "main:focus"}));
  EXPECT_EQ(routed,
            (std::vector<std::string>{"duvidozad://argv0/", "duvidozad://a/1", "duvidozad://d/4"}));
}

TEST_F(SecondInstanceCallback, TheLaunchsTokenGoesWithTheFocusRequest) {
  app->add_window("main");
  on_second_instance(*app, {{"prog", "duvidozad://x/y"}, "", "launcher-7_TIME99"}, navigate);
  // The fake writes the token behind `focus`, which shows that it did not go with `show`.
  EXPECT_EQ(app->requests(),
            (std::vector<std::string>{"main:show", "main:focus launcher-7_TIME99"}));
  EXPECT_EQ(routed, std::vector<std::string>{"duvidozad://x/y"});
}

TEST_F(SecondInstanceCallback, BarePrefixGoesToTheParser) {
  on_second_instance(*app, {{"prog", "duvidozad://"}, ""}, navigate);
  EXPECT_EQ(routed, std::vector<std::string>{"duvidozad://"});
}

TEST_F(SecondInstanceCallback, FailingWindowRequestsDoNotStopRouting) {
  app->add_window("main");
  app->log().fail("show");
  app->log().fail("focus");
  on_second_instance(*app, {{"prog", "duvidozad://x/y"}, ""}, navigate);
  EXPECT_EQ(routed, std::vector<std::string>{"duvidozad://x/y"});
}

TEST_F(SecondInstanceCallback, WithoutMainOnlyRoutes) {
  on_second_instance(*app, {{"prog", "duvidozad://x/y"}, ""}, navigate);
  EXPECT_TRUE(app->requests().empty());
  EXPECT_EQ(routed, std::vector<std::string>{"duvidozad://x/y"});
}

} // namespace
} // namespace zv::desktop
