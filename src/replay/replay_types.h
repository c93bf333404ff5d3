// Value types shared by every interface of the replay library.
#pragma once

#include <cstdint>
#include <functional>

#include "replay/rdcarray.h"
#include "replay/rdcstr.h"

struct ResourceId {
  uint64_t id = 0;

  constexpr ResourceId() = default;
  constexpr explicit ResourceId(uint64_t v) : id(v) {}
  static constexpr ResourceId Null() { return ResourceId(); }
  constexpr bool isNull() const { return id == 0; }
  constexpr bool operator==(const ResourceId &o) const { return id == o.id; }
  constexpr bool operator!=(const ResourceId &o) const { return id != o.id; }
  constexpr bool operator<(const ResourceId &o) const { return id < o.id; }
};

template <>
struct std::hash<ResourceId> {
  size_t operator()(const ResourceId &r) const noexcept { return std::hash<uint64_t>()(r.id); }
};

enum class ResultCode : uint32_t {
  Succeeded = 0,
  UnspecifiedFailure = 1,
  InvalidParameter = 2,
  FileNotFound = 3,
  FileCorrupted = 4,
  APIUnsupported = 5,
  NetworkIOFailed = 6,
  InternalError = 7,
};

// The result record of a library call: a code and, optionally, a message. An
// empty message is still a message; hasMessage tells the two apart.
struct ResultDetails {
  uint32_t code = 0;
  bool hasMessage = false;
  rdcstr message;

  bool OK() const { return code == 0; }
  static ResultDetails make(uint32_t c) {
    ResultDetails r;
    r.code = c;
    return r;
  }
  static ResultDetails make(uint32_t c, const rdcstr &msg) {
    ResultDetails r;
    r.code = c;
    r.hasMessage = true;
    r.message = msg;
    return r;
  }
};

// A fraction from 0 to 1; null means "no callback". The library may call it on a
// thread of its own, but always before the call that took it returns.
using RENDERDOC_ProgressCallback = void (*)(float progress);

enum class ReplaySupport : uint32_t {
  Unsupported = 0,
  Supported = 1,
  SuggestRemote = 2,
};

struct GlobalEnvironment {
  void *xlibDisplay = nullptr;
  void *waylandDisplay = nullptr;
  bool enumerateGPUs = true;
};

struct ReplayOptions {
  bool apiValidation = false;
  bool forceGPUVendorSet = false;
  uint32_t forceGPUVendor = 0;
  uint32_t forceGPUDeviceID = 0;
  rdcstr forceGPUDriverName;
  uint32_t optimisation = 2;
};

struct CaptureOptions {
  uint32_t allowVSync = 0;
  uint32_t allowFullscreen = 0;
  uint32_t apiValidation = 0;
  uint32_t captureCallstacks = 0;
  uint32_t captureCallstacksOnlyActions = 0;
  uint32_t delayForDebugger = 0;
  uint32_t verifyBufferAccess = 0;
  uint32_t hookIntoChildren = 0;
  uint32_t refAllResources = 0;
  uint32_t captureAllCmdLists = 0;
  uint32_t debugOutputMute = 0;
  uint32_t softMemoryLimit = 0;
};

struct EnvironmentModification {
  uint32_t mod = 0;
  uint32_t sep = 0;
  rdcstr name;
  rdcstr value;
};

struct ExecuteResult {
  ResultDetails result;
  uint32_t ident = 0;
};

enum class TargetControlMessageType : uint32_t {
  Unknown = 0,
  Disconnected = 1,
  Busy = 2,
  Noop = 3,
  NewCapture = 4,
  CaptureCopied = 5,
  RegisterAPI = 6,
  NewChild = 7,
  CaptureProgress = 8,
  CapturableWindowCount = 9,
  RequestShow = 10,
};

struct NewCaptureData {
  uint32_t captureId = 0;
  uint32_t frameNumber = 0;
  rdcstr path;
  rdcstr api;
  bool local = true;
};

struct TargetControlMessage {
  TargetControlMessageType type = TargetControlMessageType::Unknown;
  NewCaptureData newCapture;
  rdcstr busyClientName;  // Busy
  rdcstr apiName;         // RegisterAPI
};
