// Capture target discovery: the devices the library can reach and the programs
// on one machine that accept target control. Both only read; every connection
// opened here is closed before the reply.
#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "sessions/live_capture.h"
#include "sessions/sessions.h"

json handleListCaptureTargets(int id) {
  json targets = json::array();
  // A library lacking either entry point yields an empty list rather than an error.
  if (!g_dll.RENDERDOC_GetSupportedDeviceProtocols || !g_dll.RENDERDOC_GetDeviceProtocolController)
    return makeResult(id, {{"targets", std::move(targets)}});

  rdcarray<rdcstr> protocols;
  g_dll.RENDERDOC_GetSupportedDeviceProtocols(&protocols);
  for (const rdcstr &requested : protocols) {
    IDeviceProtocolController *controller = g_dll.RENDERDOC_GetDeviceProtocolController(requested);
    if (!controller) continue;
    const std::string protocol = rdcToStr(controller->GetProtocolName());
    rdcarray<rdcstr> devices = controller->GetDevices();
    for (const rdcstr &device : devices) {
      const std::string deviceId = rdcToStr(device);
      const std::string url = protocol + "://" + deviceId;
      // The friendly name is asked for by url first, then by the bare device id. It falls back to
      // the id itself when both are empty.
      std::string name = rdcToStr(controller->GetFriendlyName(url));
      if (name.empty()) name = rdcToStr(controller->GetFriendlyName(device));
      if (name.empty()) name = deviceId;
      const bool supported = controller->IsSupported(url);
      const bool multiple = controller->SupportsMultiplePrograms(url);
      targets.push_back({{"protocol", protocol},
                         {"url", url},
                         {"id", deviceId},
                         {"name", name},
                         {"supported", supported},
                         {"supportsMultiplePrograms", multiple}});
    }
  }
  return makeResult(id, {{"targets", std::move(targets)}});
}

json handleListAttachTargets(int id, const json &p) {
  json targets = json::array();
  if (!g_dll.RENDERDOC_EnumerateRemoteTargets || !g_dll.RENDERDOC_CreateTargetControl)
    return makeResult(id, {{"targets", std::move(targets)}});

  const std::string url = params::getString(p, "url");
  uint32_t ident = 0;
  // Idents are walked upward, each call returning the next one after the ident given. A result not
  // above the last one ends the loop, so a repeated ident cannot loop forever.
  for (;;) {
    const uint32_t next = g_dll.RENDERDOC_EnumerateRemoteTargets(url, ident);
    if (next <= ident) break;
    LiveAttempt attempt;
    // Each target is opened without forcing, only to read its details. A target that refuses is
    // skipped, and LiveAttempt releases any connection on every way out.
    attempt.target = g_dll.RENDERDOC_CreateTargetControl(url, next, kLiveClientName, false);
    if (ITargetControl *target = attempt.target) {
      json entry = {{"url", url},
                    {"ident", next},
                    {"pid", target->GetPID()},
                    {"target", rdcToStr(target->GetTarget())},
                    {"api", rdcToStr(target->GetAPI())}};
      std::string busy = rdcToStr(target->GetBusyClient());
      if (!busy.empty()) entry["busyClient"] = busy;
      // The connection is closed before the entry is stored, so none stays open after the reply.
      attempt.cleanup();
      targets.push_back(std::move(entry));
    }
    ident = next;
  }
  return makeResult(id, {{"targets", std::move(targets)}});
}
