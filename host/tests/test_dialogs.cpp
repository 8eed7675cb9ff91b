// Answers the test build's dialogs as a person would: the folder choice picks $HOME/library, the save
// dialog $HOME/library/saved.wav, and a confirmation its OK button.
#include "test_dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/dialog.h"

namespace lumatrope {

void installTestDialogs() {
  setDialogHook([](const std::string& kind, const nlohmann::json& options) -> nlohmann::json {
    const char* home = std::getenv("HOME");
    const std::filesystem::path library = std::filesystem::path(home ? home : "/tmp") / "library";
    std::filesystem::create_directories(library);
    if (kind == "open") return library.string();
    if (kind == "save") return (library / "saved.wav").string();
    return options.value("okLabel", std::string("Ok"));
  });
}

}  // namespace lumatrope
