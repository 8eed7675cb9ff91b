// The window and web-view services: show, background colour, focus, dragging and zoom.
#include "services/window.h"

#include <cctype>

#include "services/services.h"

namespace lumatrope {

// Carries out the page's window and web-view calls on a Window. The handlers find their window
// through target, read what else they need from Args, and answer null, or the focus state for
// isFocused. The two add functions at the end enter them in the service table, wrapped by onMain.
// parseColor answers nothing for a malformed colour instead of wording an error, which leaves
// setBackgroundColor to name the bad key and quote the value.
std::optional<Rgba> parseColor(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    // Checked digit by digit because std::stoi is laxer: it would take "+1", and read "1g" as 1.
    for (std::size_t i = 1; i < 7; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    // `at` is the index of a channel's first digit: "#ff8000" gives 255, 128 and 0.
    const auto channel = [&](std::size_t at) {
      return static_cast<std::uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16));
    };
    return Rgba{channel(1), channel(3), channel(5), 255};
  }
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    // Alpha starts at 255, so [r, g, b] comes out opaque.
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_number_integer()) return std::nullopt;
      // Read wide and range-checked before narrowing; cast straight to a byte, 256 would wrap to
      // 0.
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
Window& target(const Args& args, CallContext& context) {
  const auto label = args.optionalString("label");
  if (!label || *label == context.window.label()) return context.window;
  Window* other = context.services.shell.window(*label);
  if (!other) throw ArgumentError("there is no window labelled \"" + excerptText(*label) + "\"");
  return *other;
}

Result show(const Args& args, CallContext& context) {
  target(args, context).show();
  return Result::success(nullptr);
}

Result setBackgroundColor(const Args& args, CallContext& context) {
  Window& window = target(args, context);
  const auto* value = args.member("value");
  // fail must not return here or below: the next statements dereference the value and the colour.
  if (!value) args.fail("value", "missing key `value`");
  const auto color = parseColor(*value);
  if (!color) {
    args.fail("value", "expected \"#rrggbb\" or [r, g, b, a] with channels 0–255, found " + excerpt(*value));
  }
  window.setBackgroundColor(*color);
  return Result::success(nullptr);
}

Result isFocused(const Args& args, CallContext& context) { return Result::success(target(args, context).isFocused()); }

Result startDragging(const Args& args, CallContext& context) {
  target(args, context).startDragging();
  return Result::success(nullptr);
}

Result setWebviewZoom(const Args& args, CallContext& context) {
  Window& window = target(args, context);
  constexpr const char* kExpected = "expected a zoom factor above 0";
  const double factor = args.number("value", kExpected);
  // Zero, negative factors and those over 10 are refused; 10 itself passes.
  if (factor <= 0 || factor > 10) args.fail("value", kExpected);
  window.setZoom(factor);
  return Result::success(nullptr);
}

}  // namespace

void addWindowService(ServiceTable& table) {
  table["plugin:window|show"] = onMain(show);
  table["plugin:window|set_background_color"] = onMain(setBackgroundColor);
  table["plugin:window|is_focused"] = onMain(isFocused);
  table["plugin:window|start_dragging"] = onMain(startDragging);
}

void addWebviewService(ServiceTable& table) { table["plugin:webview|set_webview_zoom"] = onMain(setWebviewZoom); }

}  // namespace lumatrope
