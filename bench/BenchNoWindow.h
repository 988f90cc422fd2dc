// The update engine without a window, for the benchmark programs: no
// messages go anywhere, and the client is a full one.
#pragma once
#include <string>

#include "UpdateWindow.h"

namespace benchio {

class NoWindow : public IUpdateWindow {
 public:
  HWND__* MainWindow() override { return nullptr; }
  UpdateSettings Settings() override {
    UpdateSettings s;
    s.microClientOpen = false;
    return s;
  }
  std::string Text(int32_t id) override { return std::to_string(id); }
  void EnableButton(LauncherButton, bool) override {}
  void ShowButton(LauncherButton, bool) override {}
  void RedrawPanel() override {}
  void ShowAreas(const AreaChoice&) override {}
  void QuitLauncher(bool) override {}
};

}  // namespace benchio
