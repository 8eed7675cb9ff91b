// The window service: showing the window and colouring it behind the page.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "shell/shell.h"

namespace lumatrope {

// A colour as the page sends it: "#rrggbb", or [r, g, b] / [r, g, b, a] with channels 0–255.
std::optional<Rgba> parseColor(const nlohmann::json& value);

}  // namespace lumatrope
