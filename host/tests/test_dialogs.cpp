// Answers the test build's dialogs as a person would: the folder choice picks $HOME/library, the save
// dialog $HOME/library/saved.wav (adding the folder it would have opened in as a line to $HOME/save-folders),
// a confirmation its OK button, or its cancel button while the file
// $HOME/cancel exists, and a message titled "Probe" the probe's answer (test_probe.h); each other confirmation's
// question is added as a line to $HOME/asked, and while the file $HOME/ask-for-real exists a confirmation on
// the window is left on screen instead. Each select popup of the page writes the height GTK gives its first item,
// in pixels, to $HOME/option-menu-item, and its number of items and the characters of its longest label to
// $HOME/option-menu-items. With LUMATROPE_TEST_OVERFLOW set, the first other message dialog
// faults instead, in the real process with its web view: "main" overflows the main thread's stack, "worker" a pool
// thread's, "null" writes through a null pointer and "jump" calls a function at address 0x10; "wasm" instead reads out
// of a WebAssembly memory's bounds in a script context of the host's own, which the web engine's fault handler turns
// into the script's error (written to $HOME/wasm), and the dialog is answered as usual. The file LUMATROPE_TEST_SCRIPT
// names, if any (a relative name is taken from $HOME), runs in every window's page from its start
// (shell/page_script.h).
#include "test_dialogs.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "gobject_ptr.h"
#include "services/dialog.h"
#include "shell/option_menu.h"
#include "shell/page_script.h"
#include "stack_guard.h"
#include "test_probe.h"
#include "updates/updater.h"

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

// Volatile, so the compiler neither sees the bad address nor drops the call.
void (*volatile badFunction)() = reinterpret_cast<void (*)()>(0x10);

// A module with one page of memory and `load(address)`, an i32 load. Its many calls in bounds first bring it to
// the engine's compiled tiers, whose bounds check is the fault of the guard pages behind the memory.
constexpr const char* kOutOfBoundsScript = R"(
  const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 6, 1, 96, 1, 127, 1, 127, 3, 2, 1, 0, 5, 3, 1, 0, 1,
                                7, 8, 1, 4, 108, 111, 97, 100, 0, 0, 10, 9, 1, 7, 0, 32, 0, 40, 2, 0, 11]);
  const load = new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports.load;
  let sum = 0;
  for (let i = 0; i < 1000000; i++) sum += load((i * 4) & 0xfffc);
  let outcome = 'no error';
  try {
    load(0x7ffffff0);
  } catch (e) {
    outcome = String(e);
  }
  outcome;
)";

void readOutOfBounds(const std::filesystem::path& home) {
  GObjectPtr<JSCContext> context(jsc_context_new());
  GObjectPtr<JSCValue> outcome(jsc_context_evaluate(context.get(), kOutOfBoundsScript, -1));
  g_autofree char* text = jsc_value_to_string(outcome.get());
  std::ofstream(home / "wasm") << (text ? text : "") << '\n';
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
  if (where == "jump") badFunction();
  if (where == "wasm") {
    const char* home = std::getenv("HOME");
    readOutOfBounds(home ? home : "/tmp");
  }
}

// With LUMATROPE_TEST_UPDATE_ENDPOINT set, the updater asks that address instead, trusts the PEM certificate in the
// file LUMATROPE_TEST_UPDATE_CA, checks with the key LUMATROPE_TEST_UPDATE_PUBKEY and waits as long as the test holds
// its server back.
void useTestUpdater() {
  const char* endpoint = std::getenv("LUMATROPE_TEST_UPDATE_ENDPOINT");
  if (!endpoint || !*endpoint) return;
  const char* key = std::getenv("LUMATROPE_TEST_UPDATE_PUBKEY");
  const char* ca = std::getenv("LUMATROPE_TEST_UPDATE_CA");
  std::ifstream in(ca ? ca : "", std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  updates::setTestUpdaterSettings(
      [endpoint = std::string(endpoint), key = std::string(key ? key : ""), pem](updates::UpdaterSettings& settings) {
        settings.config.endpoints = {endpoint};
        settings.config.pubkey = key;
        settings.http.caPem = pem;
        settings.http.checkDeadline = std::chrono::hours(1);
        settings.http.minBytesPerSecond = 1;
        settings.http.slowWindow = std::chrono::hours(1);
      });
}

// Whether the test asked for `question` to be answered Cancel: $HOME/cancel exists and is empty, or holds the
// question's first words.
bool cancelled(const std::filesystem::path& home, const std::string& question) {
  const std::filesystem::path file = home / "cancel";
  if (!std::filesystem::exists(file)) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string lead{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return question.rfind(lead, 0) == 0;
}

}  // namespace

void installTestDialogs() {
  useTestUpdater();
  // The file named by LUMATROPE_TEST_SCRIPT runs in the page from its start: the workspace bench's driver.
  if (const char* script = std::getenv("LUMATROPE_TEST_SCRIPT"); script && *script) {
    const char* home = std::getenv("HOME");
    std::ifstream in(std::filesystem::path(home ? home : "/tmp") / script, std::ios::binary);
    setTestPageScript(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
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
    if (cancelled(home ? home : "/tmp", options.value("message", std::string())))
      return options.value("cancelLabel", std::string("Cancel"));
    return options.value("okLabel", std::string("Ok"));
  });
}

}  // namespace lumatrope
