#pragma once

#include <string>

namespace halvora::e2e {

// A plain X window of the test's own with a known class and title, to type
// and click into. Xlib stays in the source file, away from its macros.
class TestWindow {
 public:
  static constexpr const char* kInstance = "halvora-e2e-notes";
  static constexpr const char* kClass = "HalvoraE2eNotes";
  static constexpr const char* kTitle = "Notes for the end-to-end test";

  TestWindow(const std::string& display, int x, int y, int width, int height);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  // 0 when the window could not be made.
  unsigned long id() const { return window_; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace halvora::e2e
