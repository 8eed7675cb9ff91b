// The dialog service's test hook: the launch tests answer dialogs without a person.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lumatrope {

// When set, each dialog is answered by the hook instead of being shown: the kind ("open", "save",
// "message") and the page's options in, the answer out (a path or null; a button label). Only the test
// builds of the program set it.
using DialogHook = std::function<nlohmann::json(const std::string& kind, const nlohmann::json& options)>;
void setDialogHook(DialogHook hook);

}  // namespace lumatrope
