// Standard output sent to a temporary file while the object lives, at the
// level the service writes it: descriptor 1 on POSIX, the standard output
// handle on Windows (stdout_capture_posix.cpp, tests/windows/stdout_capture_win.cpp).
#pragma once

#include <memory>
#include <string>

class StandardOutputCapture {
 public:
  StandardOutputCapture();
  ~StandardOutputCapture();  // gives standard output back when finish() was not called
  StandardOutputCapture(const StandardOutputCapture &) = delete;
  StandardOutputCapture &operator=(const StandardOutputCapture &) = delete;

  // Gives standard output back and returns what was written meanwhile.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
