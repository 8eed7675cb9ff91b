// Answers the test build's dialogs as a person would: the folder choice picks $HOME/library, the save
// dialog $HOME/library/saved.wav (adding the folder it would have opened in as a line to $HOME/save-folders),
// a confirmation its OK button, or its cancel button while the file
// $HOME/cancel exists, and a message titled "Probe" the probe's answer (test_probe.h); each other confirmation's
// question is added as a line to $HOME/asked, and while the file $HOME/ask-for-real exists a confirmation on
// the window is left on screen instead. Each select popup of the page writes the height GTK gives its first item,
// in pixels, to $HOME/option-menu-item, and its number of items and the characters of its longest label to
// $HOME/option-menu-items. With LUMATROPE_TEST_OVERFLOW set, the first other message dialog
// faults instead, in the real process with its web view: "main" overflows the main thread's stack, "worker" a pool
// thread's, and "null" writes through a null pointer.
#include "test_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "services/dialog.h"
#include "shell/option_menu.h"
#include "stack_guard.h"
#include "test_probe.h"

namespace lumatrope {
namespace {

// Never equal to a depth, but the compiler cannot know that, so the recursion stays a recursion.
volatile int stopAt = -1;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == stopAt) return 0;
  return recurse(depth + 1) + frame[0];
}

void faultIfAsked() {
  const char* asked = std::getenv("LUMATROPE_TEST_OVERFLOW");
  const std::string_view where = asked ? asked : "";
  if (where == "main") recurse(0);
  if (where == "worker") {
    std::thread([] {
      guardPoolThread();
      recurse(0);
    }).join();
  }
  if (where == "null") *static_cast<volatile int*>(nullptr) = 1;
}

}  // namespace

void installTestDialogs() {
  setOptionMenuWatcher([](GtkMenu* menu) {
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
    if (!items) return;
    long longest = 0;
    for (GList* i = items; i; i = i->next) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      longest = std::max(longest, label ? g_utf8_strlen(label, -1) : 0);
    }
    const char* home = std::getenv("HOME");
    std::ofstream(std::filesystem::path(home ? home : "/tmp") / "option-menu-items")
        << g_list_length(items) << ' ' << longest << '\n';
    g_signal_connect(items->data, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* allocation, gpointer) {
                       const char* home = std::getenv("HOME");
                       std::ofstream(std::filesystem::path(home ? home : "/tmp") / "option-menu-item")
                           << allocation->height << '\n';
                     }),
                     nullptr);
  });
  setDialogHook([](const std::string& kind, const nlohmann::json& options) -> nlohmann::json {
    const char* home = std::getenv("HOME");
    const std::filesystem::path library = std::filesystem::path(home ? home : "/tmp") / "library";
    std::filesystem::create_directories(library);
    if (kind == "open") return library.string();
    if (kind == "save") {
      std::ofstream(std::filesystem::path(home ? home : "/tmp") / "save-folders", std::ios::app)
          << options.value("currentFolder", std::string()) << '\n';
      return (library / "saved.wav").string();
    }
    if (kind == "message" && options.value("title", std::string()) == "Probe") {
      return probeAnswer(options.value("message", std::string()));
    }
    faultIfAsked();
    std::ofstream(std::filesystem::path(home ? home : "/tmp") / "asked", std::ios::app)
        << options.value("message", std::string()) << '\n';
    // Left on screen, for the test to answer on the X server as a person would.
    if (options.value("onWindow", false) &&
        std::filesystem::exists(std::filesystem::path(home ? home : "/tmp") / "ask-for-real"))
      return nullptr;
    if (std::filesystem::exists(std::filesystem::path(home ? home : "/tmp") / "cancel"))
      return options.value("cancelLabel", std::string("Cancel"));
    return options.value("okLabel", std::string("Ok"));
  });
}

}  // namespace lumatrope
