// The window service's commands: show and set_background_color.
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

void addWindowService(ServiceTable& table) {
  table["plugin:window|show"] = [](const ServiceCall& call) {
    call.window.show();
    return Result::success(nullptr);
  };
  table["plugin:window|set_background_color"] = [](const ServiceCall& call) {
    const auto value = call.args.is_object() ? call.args.find("value") : call.args.end();
    if (value == call.args.end()) {
      return Result::failure("invalid args `value` for command `set_background_color`: missing key `value`");
    }
    const auto color = parseColor(*value);
    if (!color) {
      return Result::failure(
          "invalid args `value` for command `set_background_color`: expected \"#rrggbb\" or [r, g, b, a] "
          "with channels 0–255, found " +
          value->dump());
    }
    call.window.setBackgroundColor(*color);
    return Result::success(nullptr);
  };
}

}  // namespace lumatrope
