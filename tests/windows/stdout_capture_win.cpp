/*
 * Captures standard output by pointing the process's standard output handle at a temporary file
 * that is deleted on close, keeping the old handle in State. finish puts the saved handle back,
 * reads the file from its start and closes it, which deletes it. Only the first finish returns
 * text; later calls, the destructor's included, return empty.
 */
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "stdout_capture.h"

struct StandardOutputCapture::State {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE saved = nullptr;
  bool capturing = false;
};

StandardOutputCapture::StandardOutputCapture() : m_state(new State) {
  wchar_t dir[MAX_PATH], name[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"out", 0, name))
    throw std::runtime_error("no temporary file name");
  m_state->file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (m_state->file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a temporary file");
  // Flushing first sends what the C stream buffered so far to the saved handle, before the swap.
  std::fflush(stdout);
  m_state->saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, m_state->file);
  m_state->capturing = true;
}

StandardOutputCapture::~StandardOutputCapture() { finish(); }

std::string StandardOutputCapture::finish() {
  std::string captured;
  if (!m_state->capturing) return captured;
  m_state->capturing = false;
  SetStdHandle(STD_OUTPUT_HANDLE, m_state->saved);
  SetFilePointer(m_state->file, 0, nullptr, FILE_BEGIN);
  char buf[65536];
  for (DWORD n = 0; ReadFile(m_state->file, buf, sizeof buf, &n, nullptr) && n > 0;) captured.append(buf, n);
  CloseHandle(m_state->file);
  return captured;
}
