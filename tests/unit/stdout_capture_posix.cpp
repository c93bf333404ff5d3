/*
 * Sends descriptor 1 into a temporary file for the object's lifetime and keeps a duplicate of the
 * original. finish puts the original back, reads the file from the start, and closes it. The
 * destructor calls finish, which does nothing once saved is -1.
 */
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "stdout_capture.h"

struct StandardOutputCapture::State {
  std::FILE *file = nullptr;
  int saved = -1;
};

StandardOutputCapture::StandardOutputCapture() : m_state(new State) {
  m_state->file = std::tmpfile();
  if (!m_state->file) throw std::runtime_error("tmpfile failed");
  // Flushing first keeps stdio output already buffered from landing in the capture file.
  std::fflush(stdout);
  m_state->saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(m_state->file), STDOUT_FILENO);
}

StandardOutputCapture::~StandardOutputCapture() { finish(); }

std::string StandardOutputCapture::finish() {
  std::string captured;
  if (m_state->saved < 0) return captured;
  ::dup2(m_state->saved, STDOUT_FILENO);
  ::close(m_state->saved);
  m_state->saved = -1;
  std::rewind(m_state->file);
  for (int c; (c = std::fgetc(m_state->file)) != EOF;) captured.push_back(char(c));
  std::fclose(m_state->file);
  return captured;
}
