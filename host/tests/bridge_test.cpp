// The bridge's message format, the page addresses the asset scheme serves, and colours from the page.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "gobject_ptr.h"
#include "services/window.h"
#include "shell/asset_scheme.h"
#include "shell/page_calls.h"
#include "shell/transfer_scheme.h"

namespace lumatrope {
namespace {

using nlohmann::json;

TEST(AssetScheme, MapsOwnAddressesToEmbeddedFilesAndRefusesEverythingElse) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"lumatrope://localhost/", "/qel/Lumatrope/page/index.html"},
      {"lumatrope://localhost", "/qel/Lumatrope/page/index.html"},
      {"lumatrope://localhost/index.html", "/qel/Lumatrope/page/index.html"},
      {"lumatrope://localhost/assets/index-1.js?v=2#top", "/qel/Lumatrope/page/assets/index-1.js"},
      {"lumatrope://localhost/a%20b.wasm", "/qel/Lumatrope/page/a b.wasm"},
      {"lumatrope://localhost/assets/../../etc/passwd", std::nullopt},
      {"lumatrope://localhost/assets/%2e%2e/x", std::nullopt},
      {"lumatrope://localhost/./index.html", std::nullopt},
      {"lumatrope://localhostevil/index.html", std::nullopt},
      {"lumatrope://localhost.evil/index.html", std::nullopt},
      {"lumatrope://other/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(assetPath(c.uri), c.path) << c.uri;
}

TEST(AssetScheme, SendsTheTypesThePageNeeds) {
  EXPECT_STREQ(mimeType("/assets/morvane-x.wasm"), "application/wasm");
  EXPECT_STREQ(mimeType("/assets/index.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(mimeType("/index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(mimeType("/assets/a.css"), "text/css; charset=utf-8");
  EXPECT_STREQ(mimeType("/blob"), "application/octet-stream");
}

// A piece names where it goes exactly; anything else is refused rather than guessed, and every address
// under the transfer path is a transfer's, never a page file.
TEST(AssetScheme, ReadsATransfersTokenAndAPiecesOffsetExactly) {
  struct Case {
    const char* uri;
    std::optional<std::uint64_t> offset;
  };
  const Case cases[] = {
      {"lumatrope://localhost/.transfer/ab?offset=0", 0},
      {"lumatrope://localhost/.transfer/ab?offset=4194304#x", 4194304},
      {"lumatrope://localhost/.transfer/ab", std::nullopt},
      {"lumatrope://localhost/.transfer/ab?offset=", std::nullopt},
      {"lumatrope://localhost/.transfer/ab?offset=-1", std::nullopt},
      {"lumatrope://localhost/.transfer/ab?offset=12x", std::nullopt},
      {"lumatrope://localhost/.transfer/ab?offset=99999999999999999999999", std::nullopt},
      {"lumatrope://localhost/.transfer/ab?size=3&offset=0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pieceOffset(c.uri), c.offset) << c.uri;
  EXPECT_EQ(transferToken("/.transfer/0123abcd"), std::optional<std::string>("0123abcd"));
  EXPECT_EQ(transferToken("/.transfer/"), std::optional<std::string>(""));
  EXPECT_EQ(transferToken("/index.html"), std::nullopt);
  EXPECT_EQ(transferToken("/assets/.transfer/x"), std::nullopt);
}

TEST(BridgeMessage, DecodesCallsAndRefusesMalformedOnes) {
  auto ok = parseBridgeMessage(R"({"cmd":"midi_listen","args":{"names":["a"]}})");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(ok));
  EXPECT_EQ(std::get<BridgeMessage>(ok).name, "midi_listen");
  EXPECT_EQ(std::get<json>(std::get<BridgeMessage>(ok).payload), (json{{"names", {"a"}}}));

  auto raw = parseBridgeMessage(R"({"cmd":"x","raw":"AQID/w=="})");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(raw));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(std::get<BridgeMessage>(raw).payload),
            (std::vector<std::uint8_t>{1, 2, 3, 255}));

  auto bare = parseBridgeMessage(R"({"cmd":"midi_stop"})");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(bare));
  EXPECT_EQ(std::get<json>(std::get<BridgeMessage>(bare).payload), json::object());

  for (const char* bad : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","raw":3})"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parseBridgeMessage(bad))) << bad;
  }
}

// Brackets nested `levels` deep around a value, as a page can send them.
std::string nested(std::size_t levels, const char* open = "[", const char* close = "]", const char* inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// No argument reaches a handler nested deeper than the handlers can copy or write out; the page gets the
// invalid-arguments answer instead. The bound counts the argument object itself as the first level.
TEST(BridgeMessage, RefusesArgumentsNestedDeeperThanTheBound) {
  struct Case {
    const char* what;
    const char* cmd;
    std::string args;
    bool refused;
  };
  const Case cases[] = {
      {"a colour nested 300,000 levels deep", "plugin:window|set_background_color",
       R"({"value":)" + nested(300000) + "}", true},
      {"a log level nested 300,000 levels deep", "plugin:log|log",
       R"({"message":"m","level":)" + nested(300000, "{\"a\":", "}") + "}", true},
      {"an app command's list nested 300,000 levels deep", "midi_listen", R"({"names":)" + nested(300000) + "}", true},
      {"one level past the bound", "plugin:window|set_background_color", R"({"value":)" + nested(64) + "}", true},
      {"exactly the bound", "plugin:window|set_background_color", R"({"value":)" + nested(63) + "}", false},
      {"the page's deepest own call", "plugin:dialog|open",
       R"({"options":{"filters":[{"name":"WAV","extensions":["wav"]}]}})", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parseBridgeMessage(R"({"cmd":")" + std::string(c.cmd) + R"(","args":)" + c.args + "}");
    if (c.refused) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.what;
      EXPECT_EQ(std::get<std::string>(parsed), "invalid args for command " + std::string(c.cmd) +
                                                   ": the arguments are nested more than 64 levels deep")
          << c.what;
    } else {
      EXPECT_TRUE(std::holds_alternative<BridgeMessage>(parsed)) << c.what;
    }
  }
  // The command's name, which the page chose, is named as every argument is, never sent back whole.
  const std::string longName(1'000'000, 'c');
  const auto named = parseBridgeMessage(R"({"cmd":")" + longName + R"(","args":)" + nested(65) + "}");
  ASSERT_TRUE(std::holds_alternative<std::string>(named));
  EXPECT_EQ(std::get<std::string>(named), "invalid args for command " + std::string(96, 'c') +
                                              "…: the arguments are nested more than 64 levels deep");
  // Deep nesting outside the arguments is never decoded, and freeing it does not recurse either.
  const auto extra = parseBridgeMessage(R"({"cmd":"midi_stop","extra":)" + nested(300000) + R"(,"args":{}})");
  EXPECT_TRUE(std::holds_alternative<BridgeMessage>(extra));
}

TEST(BridgeMessage, ReplyAndEventTextsRoundTripThroughJson) {
  EXPECT_EQ(json::parse(replyText({true, R"({"a":[1,2]})"})), (json{{"ok", {{"a", {1, 2}}}}}));
  EXPECT_EQ(json::parse(replyText({true, "null"})), (json{{"ok", nullptr}}));
  EXPECT_EQ(json::parse(replyText({false, "There\u2019s \"no\" update"})),
            (json{{"error", "There\u2019s \"no\" update"}}));

  // Whatever the event name and payload hold, they stay two string arguments of the one call.
  const std::string event = "mi\"di');alert(1);//</script>";
  const json payload = {144, 60, 100};
  const std::string script = emitScript(event, payload);
  const std::string head = "window.__LUMATROPE_HOST__&&window.__LUMATROPE_HOST__.__emit(";
  ASSERT_EQ(script.rfind(head, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  std::string list = "[";
  list.append(script, head.size(), script.size() - head.size() - 2);
  list += ']';
  const json args = json::parse(list);
  EXPECT_EQ(args, (json{event, payload.dump()}));
}

// An unsaved-work report of 64 KiB or more was decoded on the pool and applied after a smaller one made
// later, so the close question asked about the wrong table. Each call is handed on in the page's order,
// whichever decoding ends first.
TEST(PageCalls, EachCallIsHandedOnInThePageOrderWhateverItsSize) {
  std::vector<std::function<void()>> pool, main;
  std::vector<std::string> handedOn;
  int answered = 0;
  std::optional<PageCalls> calls;
  calls.emplace(
      [&](PageCalls::Parsed parsed, Reply) {
        handedOn.push_back(std::holds_alternative<std::string>(parsed)
                               ? "malformed"
                               : std::get<json>(std::get<BridgeMessage>(parsed).payload).at("name").get<std::string>());
      },
      [&](std::function<void()> task) { pool.push_back(std::move(task)); },
      [&](std::function<void()> task) { main.push_back(std::move(task)); });
  const auto take = [&](const std::string& name) {
    calls->take(json{{"cmd", "unsaved_work"}, {"args", {{"count", 1}, {"name", name}}}}.dump(),
                Reply([&](Answer) { ++answered; }));
  };
  const auto run = [](std::vector<std::function<void()>>& tasks, bool reversed) {
    auto now = std::move(tasks);
    tasks.clear();
    if (reversed) std::reverse(now.begin(), now.end());
    for (auto& task : now) task();
  };
  const std::string large(kLargeCallBytes, 'L'), larger(2 * kLargeCallBytes, 'M');

  take("first");
  EXPECT_EQ(handedOn, std::vector<std::string>{"first"}) << "a small call with none waiting goes at once";
  take(large);
  take("after the large one");
  calls->take("not json", Reply([&](Answer) { ++answered; }));
  take(larger);
  take("last");
  EXPECT_EQ(handedOn.size(), 1u);
  ASSERT_EQ(pool.size(), 2u);
  // The larger one's decoding ends first.
  run(pool, true);
  run(main, false);
  EXPECT_EQ(handedOn, (std::vector<std::string>{"first", large, "after the large one", "malformed", larger, "last"}));
  take("once none waits");
  EXPECT_EQ(handedOn.back(), "once none waits");
  EXPECT_EQ(answered, 7) << "each Reply handed on is dropped unanswered by this dispatch, and so rejected once";

  // A call that waits when the window goes is answered all the same.
  take(large);
  take("behind it");
  calls.reset();
  run(pool, false);
  run(main, false);
  EXPECT_EQ(answered, 9);
  EXPECT_EQ(handedOn.size(), 7u);
}

// Reading a 100 MB call out of the engine held the main loop half a second; a call past 1 MiB is refused by
// its length, before it is converted.
TEST(PageCalls, ACallPastTheBoundIsRefusedAndAnyOtherIsReadWhole) {
  const GObjectPtr<JSCContext> context(jsc_context_new());
  constexpr std::size_t MiB = 1024 * 1024;
  const std::string refused = "the bridge refused a call larger than 1 MiB";
  struct Case {
    const char* script;
    std::size_t bytes;    // of the text read
    const char* refusal;  // or the error
  };
  const Case cases[] = {
      {"'x'.repeat(1024 * 1024)", MiB, nullptr},
      {"'x'.repeat(1024 * 1024 + 1)", 0, refused.c_str()},
      {"'x'.repeat(64 * 1024 * 1024)", 0, refused.c_str()},
      // Fewer UTF-16 units than the bound, more UTF-8 bytes.
      {"'\u00e9'.repeat(600 * 1024)", 0, refused.c_str()},
      {"'\u00e9'.repeat(512 * 1024)", MiB, nullptr},
      {"42", 0, "the bridge received a malformed call"},
      {"({length: 1})", 0, "the bridge received a malformed call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const GObjectPtr<JSCValue> value(jsc_context_evaluate(context.get(), c.script, -1));
    const auto text = callText(value.get());
    if (c.refusal) {
      ASSERT_EQ(text.index(), 1u);
      EXPECT_EQ(std::get<1>(text), c.refusal);
    } else {
      ASSERT_EQ(text.index(), 0u) << std::get<1>(text);
      EXPECT_EQ(std::get<0>(text).size(), c.bytes);
    }
  }
}

TEST(WindowService, ReadsColoursAsThePageSendsThem) {
  struct Case {
    json value;
    std::optional<std::array<int, 4>> rgba;
  };
  const Case cases[] = {
      {"#0e1013", std::array{14, 16, 19, 255}},
      {"#FFffFF", std::array{255, 255, 255, 255}},
      {json::array({14, 16, 19}), std::array{14, 16, 19, 255}},
      {json::array({1, 2, 3, 4}), std::array{1, 2, 3, 4}},
      {"0e1013", std::nullopt},
      {"#0e101", std::nullopt},
      {"#0e10zz", std::nullopt},
      {json::array({1, 2}), std::nullopt},
      {json::array({1, 2, 256}), std::nullopt},
      {json::array({1, 2, -1}), std::nullopt},
      {json::array({1.5, 2, 3}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseColor(c.value);
    ASSERT_EQ(got.has_value(), c.rgba.has_value()) << c.value;
    if (got) {
      EXPECT_EQ((std::array<int, 4>{got->r, got->g, got->b, got->a}), *c.rgba) << c.value;
    }
  }
}

}  // namespace
}  // namespace lumatrope
