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

// A warning on `parent` with the buttons `cancelLabel` and `okLabel` (the default is Cancel, as are Escape
// and the close button), titled "Lumatrope"; `done` learns on the main thread whether OK was chosen. With the
// test hook set, the hook answers as for a "message" call, at once. Main thread only.
void confirmOnWindow(void* parent, const std::string& message, const std::string& okLabel,
                     const std::string& cancelLabel, std::function<void(bool ok)> done);

}  // namespace lumatrope
