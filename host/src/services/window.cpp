// The window and web-view services: show, background colour, focus, dragging and zoom.
#include "services/window.h"

#include <cctype>

#include "services/services.h"

namespace lumatrope {

std::optional<Rgba> parseColor(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    const auto channel = [&](std::size_t at) {
      return static_cast<std::uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
    };
    return Rgba{channel(1), channel(3), channel(5), 255};
  }
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_number_integer()) return std::nullopt;
      const auto v = value[i].get<long long>();
      if (v < 0 || v > 255) return std::nullopt;
      c[i] = static_cast<std::uint8_t>(v);
    }
    return Rgba{c[0], c[1], c[2], c[3]};
  }
  return std::nullopt;
}

namespace {

// The window a call addresses: its `label` when given (only "main" exists), else the caller's own.
Window& target(ServiceCall& call, std::string_view command) {
  const auto label = optionalStringArg(call.args, "label", command);
  if (!label || *label == call.window.label()) return call.window;
  Window* other = call.services.shell.window(*label);
  if (!other) throw ArgumentError("there is no window labelled \"" + *label + "\"");
  return *other;
}

}  // namespace

void addWindowService(ServiceTable& table) {
  table["plugin:window|show"] = [](ServiceCall& call) {
    target(call, "show").show();
    call.reply.resolve(nullptr);
  };
  table["plugin:window|set_background_color"] = [](ServiceCall& call) {
    Window& window = target(call, "set_background_color");
    const auto value = call.args.is_object() ? call.args.find("value") : call.args.end();
    if (value == call.args.end()) {
      throw ArgumentError("invalid args `value` for command `set_background_color`: missing key `value`");
    }
    const auto color = parseColor(*value);
    if (!color) {
      throw ArgumentError(
          "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] "
          "with channels 0–255, found " +
          value->dump());
    }
    window.setBackgroundColor(*color);
    call.reply.resolve(nullptr);
  };
  table["plugin:window|is_focused"] = [](ServiceCall& call) {
    call.reply.resolve(target(call, "is_focused").isFocused());
  };
  table["plugin:window|start_dragging"] = [](ServiceCall& call) {
    target(call, "start_dragging").startDragging();
    call.reply.resolve(nullptr);
  };
}

void addWebviewService(ServiceTable& table) {
  table["plugin:webview|set_webview_zoom"] = [](ServiceCall& call) {
    Window& window = target(call, "set_webview_zoom");
    const auto value = call.args.is_object() ? call.args.find("value") : call.args.end();
    if (value == call.args.end() || !value->is_number() || value->get<double>() <= 0 || value->get<double>() > 10) {
      throw ArgumentError("invalid args `value` for command `set_webview_zoom`: expected a zoom factor above 0");
    }
    window.setZoom(value->get<double>());
    call.reply.resolve(nullptr);
  };
}

}  // namespace lumatrope
