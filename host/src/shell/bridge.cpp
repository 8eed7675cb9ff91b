// The bridge's message format: page calls in, answers and events out.
#include "shell/bridge.h"

#include <glib.h>

// Translates between the page's JSON text and the host's types. parseBridgeMessage makes a command
// name and a payload of a call, or answers with the text of what is wrong with it; replyText and
// emitScript write the answers and events that go back.
extern const char kBridgeScript[];

namespace lumatrope {

const char* bridgeScript() { return kBridgeScript; }

std::variant<BridgeMessage, std::string> parseBridgeMessage(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, tested next.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::string("the bridge received a malformed call");
  const auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) return std::string("the bridge received a call without a command name");
  // A call with neither `raw` nor `args` keeps this empty object; with both, `raw` wins.
  BridgeMessage message{cmd->get<std::string>(), nlohmann::json::object()};
  if (const auto raw = json.find("raw"); raw != json.end()) {
    if (!raw->is_string()) return std::string("the bridge received malformed raw arguments");
    gsize length = 0;
    const std::string encoded = raw->get<std::string>();
    g_autofree guchar* bytes = g_base64_decode(encoded.c_str(), &length);
    message.payload = std::vector<std::uint8_t>(bytes, bytes + length);
  } else if (const auto args = json.find("args"); args != json.end()) {
    // Refused here, before any handler could copy or write out the value.
    if (nestedDeeperThan(*args, kMaxArgumentDepth)) {
      return argumentError(excerptText(message.name),
                           "the arguments are nested more than " + std::to_string(kMaxArgumentDepth) + " levels deep")
          .what();
    }
    message.payload = std::move(*args);
  }
  return message;
}

std::string replyText(const Answer& answer) {
  // A successful answer's text is spliced in as it stands, so it must already be JSON; an error is
  // plain text and gets quoted below.
  if (answer.ok) return "{\"ok\":" + answer.text + "}";
  return nlohmann::json{{"error", answer.text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string emitScript(std::string_view event, const nlohmann::json& payload) {
  const auto replace = nlohmann::json::error_handler_t::replace;
  // The payload is serialised twice: {"a":1} becomes the literal "{\"a\":1}", so __emit receives
  // JSON text, not an object. Invalid UTF-8 is replaced, where the default handler would throw.
  const std::string payloadText = payload.dump(-1, ' ', false, replace);
  // Both arguments are JSON string literals, so no event name or payload can change the script.
  return "window.__LUMATROPE_HOST__&&window.__LUMATROPE_HOST__.__emit(" +
         nlohmann::json(std::string(event)).dump(-1, ' ', false, replace) + "," +
         nlohmann::json(payloadText).dump(-1, ' ', false, replace) + ");";
}

}  // namespace lumatrope
