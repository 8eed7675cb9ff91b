// The host side of the page bridge: the message format between the injected script and the host.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "dispatch.h"

namespace lumatrope {

// The bridge script, compiled in from shell/bridge.js.
const char* bridgeScript();

struct BridgeMessage {
  std::string name;
  Payload payload;
};

// Decodes {"cmd": name, "args": value} or {"cmd": name, "raw": base64}. Returns the error text for a
// message the injected script could not have sent, and the invalid-arguments text for arguments nested
// deeper than kMaxArgumentDepth.
std::variant<BridgeMessage, std::string> parseBridgeMessage(std::string_view text);

// The reply text the script expects: {"ok": value} or {"error": text}.
std::string replyText(const Answer& answer);

// The script that hands one event to the page's listeners.
std::string emitScript(std::string_view event, const nlohmann::json& payload);

}  // namespace lumatrope
