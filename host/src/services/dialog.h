// The dialog service's test hook: the launch tests answer dialogs without a person.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lumatrope {

// When set, each dialog is answered by the hook instead of being shown: the kind ("open", "save",
// "message") and the page's options in, the answer out (a path or null; a button label). Only the test
// builds of the program set it. A null answer to a confirmation on a window shows that dialog after all.
// A "save" call's options carry "currentFolder" as well, the folder the save dialog would open in.
using DialogHook = std::function<nlohmann::json(const std::string& kind, const nlohmann::json& options)>;
void setDialogHook(DialogHook hook);

// The folder a save dialog opens in when the page names none: `lastSaved` (the folder last saved to in this
// run), else `music` (the XDG music folder, null when it isn't set up), else `home`; a candidate counts only
// while it is an existing folder, and home is the answer when none is.
std::string saveDialogFolder(const std::string& lastSaved, const char* music, const std::string& home);

// A warning on `parent`, modal, with the buttons `cancelLabel` and `okLabel` (the default and the focus are
// Cancel's, and Escape and the close button answer Cancel too), titled "Lumatrope"; `done` learns on the main
// thread whether OK was chosen. Answers the dialog on screen, gone once answered. With the test hook set, the
// hook answers as for a "message" call with "onWindow" set, at once, and nothing is shown; a hook that answers
// null lets the dialog be shown. Main thread only.
void* confirmOnWindow(void* parent, const std::string& message, const std::string& okLabel,
                      const std::string& cancelLabel, std::function<void(bool ok)> done);

}  // namespace lumatrope
