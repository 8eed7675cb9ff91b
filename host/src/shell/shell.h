// The window shell as the rest of the host sees it: windows, the main-thread queue and page events.
// GTK with WebKitGTK implements it here; a WebView2 layer would implement the same two classes.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lumatrope {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// One window with its web view. Every member is called on the main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  // Off the screen until `show`; nothing of the window or its page ends.
  virtual void hide() {}
  virtual bool isVisible() const = 0;
  virtual void setBackgroundColor(Rgba color) = 0;
  virtual bool isFocused() const = 0;
  // Starts moving the window with the pointer, as a press on a title bar does.
  virtual void startDragging() = 0;
  virtual void setZoom(double factor) = 0;
  // The toolkit's own window (a GtkWindow* here), for dialogs that stand over it.
  virtual void* nativeHandle() const = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Queues work for the main thread; callable from any thread.
  virtual void runOnMain(std::function<void()> task) = 0;
  // Delivers an event to every page listener of that name, on the main thread; callable from any thread.
  virtual void emit(std::string event, nlohmann::json payload) = 0;
  // The window of that label, or null. Main thread only.
  virtual Window* window(std::string_view label) = 0;
};

}  // namespace lumatrope
