// The stand-in bound in this process, with a replay at an event, as the
// service holds it between requests: the baseline of a benchmark that asks
// the library the same calls as the service does for a request.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dll_loader.h"

class InProcessLibrary {
 public:
  InProcessLibrary(const std::string &dir, const std::string &capture, uint32_t eventId) : m_eventId(eventId) {
    if (!m_dll.load(dir)) fail("load");
    GlobalEnvironment env;
    env.enumerateGPUs = true;
    m_dll.RENDERDOC_InitialiseReplay(env, rdcarray<rdcstr>());
    m_file = m_dll.RENDERDOC_OpenCaptureFile();
    if (!m_file || m_file->OpenFile(rdcstr(capture), rdcstr(""), nullptr).code != 0) fail("OpenFile");
    m_file->LocalReplaySupport();
    auto opened = m_file->OpenCapture(ReplayOptions(), nullptr);
    m_replay = opened.second;
    if (opened.first.code != 0 || !m_replay) fail("OpenCapture");
    m_replay->SetFrameEvent(eventId, true);
  }
  ~InProcessLibrary() {
    if (m_out) m_out->Shutdown();
    m_replay->Shutdown();
    m_file->Shutdown();
    m_dll.RENDERDOC_ShutdownReplay();
  }
  InProcessLibrary(const InProcessLibrary &) = delete;
  InProcessLibrary &operator=(const InProcessLibrary &) = delete;

  IReplayController &replay() { return *m_replay; }
  // A texture output of this size, made again when the size changes, as the
  // service keeps its preview output.
  IReplayOutput &output(int width, int height) {
    if (m_out && (width != m_width || height != m_height)) {
      m_out->Shutdown();
      m_out = nullptr;
    }
    if (!m_out) {
      m_width = width;
      m_height = height;
      WindowingData window;
      window.system = WindowingSystem::Headless;
      window.data.headless.width = width;
      window.data.headless.height = height;
      m_out = m_replay->CreateOutput(window, ReplayOutputType::Texture);
      if (!m_out) fail("CreateOutput");
      m_replay->SetFrameEvent(m_eventId, true);
    }
    return *m_out;
  }
  // The library calls of one preview of render target `size` (its id and its
  // width and height), in the service's order.
  void previewCalls(int size) {
    m_replay->GetRootActions();
    m_replay->GetTextures();
    m_replay->GetResources();
    const uint32_t n = uint32_t(size);
    const bytebuf rgb =
        output(size, size).DrawThumbnail(n, n, ResourceId(uint64_t(size)), {0, 0, 0}, CompType::Typeless);
    if (rgb.size() != size_t(n) * n * 3) fail("DrawThumbnail");
  }
  void pipelineStates() {
    m_replay->GetGLPipelineState();
    m_replay->GetVulkanPipelineState();
    m_replay->GetD3D11PipelineState();
    m_replay->GetD3D12PipelineState();
  }
  [[noreturn]] static void fail(const char *what) {
    std::fprintf(stderr, "in-process library: %s failed\n", what);
    std::exit(1);
  }

 private:
  DllLoader m_dll;
  uint32_t m_eventId;
  int m_width = 0, m_height = 0;
  ICaptureFile *m_file = nullptr;
  IReplayController *m_replay = nullptr;
  IReplayOutput *m_out = nullptr;
};
