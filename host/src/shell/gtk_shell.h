// The GTK 3 and WebKitGTK window shell: the configured windows, each with a web view on the embedded page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "dispatch.h"
#include "gobject_ptr.h"
#include "shell/asset_scheme.h"
#include "shell/shell.h"
#include "shell/transfer_scheme.h"

namespace lumatrope {

class GtkShell final : public Shell {
 public:
  // Receives every page call on the main thread, with the window that made it; it must answer through
  // call.reply (exactly once, which Reply enforces).
  using CallHandler = std::function<void(Window& window, Call call)>;

  // Runs a task on a worker thread: the decoding of large page calls.
  using Offload = std::function<void(std::function<void()> task)>;

  // Needs GTK initialised. Sets up the web context with the asset scheme, which also carries the file
  // transfers of `transfers` (their bytes on `blocking`); creates no window yet.
  GtkShell(const AppContext& context, CallHandler onCall, Offload offload, std::function<void()> onLastWindowClosed,
           Transfers& transfers, BlockingPool& blocking);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Creates the configured windows (hidden unless configured visible), starts loading their pages and
  // starts the script engine, which puts its fault handler in place as it does.
  void createWindows();

  void runOnMain(std::function<void()> task) override;
  void emit(std::string event, nlohmann::json payload) override;
  Window* window(std::string_view label) override;

  // Which events a window's page listens to; without a filter every event goes to every window.
  void setEventFilter(std::function<bool(const std::string& label, const std::string& event)> wants) {
    wants_ = std::move(wants);
  }
  // What a close would lose (the number of unsaved tables and, for one, its name), asked on the main thread at
  // each close request; and what runs once a window is hidden for good, before it is destroyed: it calls
  // `destroy` on the main thread when the window may go.
  // `kept` runs when a close question is answered Cancel: the person chose to keep the work it named.
  void setCloseHooks(std::function<std::pair<std::size_t, std::string>()> unsaved,
                     std::function<void(std::function<void()> destroy)> beforeClose, std::function<void()> kept = {}) {
    unsaved_ = std::move(unsaved);
    beforeClose_ = std::move(beforeClose);
    kept_ = std::move(kept);
  }
  // Once a window's page process has gone, with whatever it had not saved. Main thread.
  void setPageGoneHook(std::function<void()> pageGone) { pageGone_ = std::move(pageGone); }
  // The program is asked to end from outside (a signal): each open window's close, its question brought to the
  // front; a second such request while that question shows answers it as Quit. Main thread.
  void requestEnd();
  // Delivers an event to one window now. Main thread only.
  void emitTo(const std::string& label, const std::string& event, const nlohmann::json& payload);

  class ShellWindow;

 private:
  const AppContext& context_;
  CallHandler onCall_;
  Offload offload_;
  std::function<void()> onLastWindowClosed_;
  std::function<bool(const std::string&, const std::string&)> wants_;
  std::function<std::pair<std::size_t, std::string>()> unsaved_;
  std::function<void(std::function<void()>)> beforeClose_;
  std::function<void()> kept_;
  std::function<void()> pageGone_;
  // Asked to end before any window was made: ending already.
  bool endingWindowless_ = false;
  GObjectPtr<WebKitWebContext> webContext_;
  // No GPU behind the display: the web views composite without GL (see software_gl.h).
  bool softwareGl_ = false;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  TransferScheme transferScheme_;
  SchemeClaim claim_;
};

}  // namespace lumatrope
