// A window and shell for the service tests, without a display: the window "main" only, and main-thread work
// run at once on the calling thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace lumatrope::testing {

struct FakeWindow : Window {
  std::string label_ = "main";
  const std::string& label() const override { return label_; }
  void show() override {}
  bool isVisible() const override { return false; }
  void setBackgroundColor(Rgba) override {}
  bool isFocused() const override { return false; }
  void startDragging() override {}
  void setZoom(double) override {}
  void* nativeHandle() const override { return nullptr; }
};

struct FakeShell : Shell {
  FakeWindow main;
  void runOnMain(std::function<void()> task) override { task(); }
  void emit(std::string, nlohmann::json) override {}
  Window* window(std::string_view label) override { return label == "main" ? &main : nullptr; }
};

}  // namespace lumatrope::testing
