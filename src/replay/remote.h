// Remote replay servers, device protocols and capture targets.
//   IRemoteServer: released by ShutdownConnection; calls on one connection never overlap.
//   ITargetControl: released by Shutdown.
//   IDeviceProtocolController: owned by the library, never released.
#pragma once

#include "replay/replay_controller.h"
#include "replay/replay_types.h"

// The destructor is protected, so delete through an IRemoteServer pointer does not compile.
class IRemoteServer {
 public:
  virtual void ShutdownConnection() = 0;
  virtual ResultDetails Ping() = 0;
  virtual rdcarray<rdcstr> LocalProxies() = 0;
  virtual rdcarray<rdcstr> RemoteSupportedReplays() = 0;
  virtual rdcstr CopyCaptureToRemote(const rdcstr &localPath, RENDERDOC_ProgressCallback progress) = 0;
  virtual void CopyCaptureFromRemote(const rdcstr &remotePath, const rdcstr &localPath,
                                     RENDERDOC_ProgressCallback progress) = 0;
  // first carries the call's ResultDetails; a code of 0 is ResultCode::Succeeded.
  virtual rdcpair<ResultDetails, IReplayController *> OpenCapture(
      uint32_t proxyId, const rdcstr &remotePath, const ReplayOptions &opts,
      RENDERDOC_ProgressCallback progress) = 0;
  virtual void CloseCapture(IReplayController *rend) = 0;
  // ExecuteResult bundles the launch's ResultDetails with a numeric ident.
  virtual ExecuteResult ExecuteAndInject(const rdcstr &app, const rdcstr &workingDir,
                                         const rdcstr &cmdLine,
                                         const rdcarray<EnvironmentModification> &env,
                                         const CaptureOptions &opts) = 0;

 protected:
  virtual ~IRemoteServer() = default;
};

// Also has a protected destructor, so it cannot be deleted through this pointer.
class ITargetControl {
 public:
  virtual void Shutdown() = 0;
  virtual bool Connected() = 0;
  virtual rdcstr GetTarget() = 0;
  virtual rdcstr GetAPI() = 0;
  virtual uint32_t GetPID() = 0;
  virtual rdcstr GetBusyClient() = 0;
  virtual void TriggerCapture(uint32_t numFrames) = 0;
  // TriggerCapture takes only a frame count; QueueCapture also names the frame number.
  virtual void QueueCapture(uint32_t frameNumber, uint32_t numFrames) = 0;
  // The message's type selects which fields are meaningful, for example busyClientName for Busy
  // and apiName for RegisterAPI.
  virtual TargetControlMessage ReceiveMessage(RENDERDOC_ProgressCallback progress) = 0;

 protected:
  virtual ~ITargetControl() = default;
};

// Every query except GetProtocolName and GetDevices takes a device URL.
class IDeviceProtocolController {
 public:
  virtual rdcstr GetProtocolName() = 0;
  virtual rdcarray<rdcstr> GetDevices() = 0;
  virtual rdcstr GetFriendlyName(const rdcstr &URL) = 0;
  virtual bool SupportsMultiplePrograms(const rdcstr &URL) = 0;
  virtual bool IsSupported(const rdcstr &URL) = 0;
  virtual ResultDetails StartRemoteServer(const rdcstr &URL) = 0;

 protected:
  // The protected destructor keeps callers from deleting an object they do not own.
  virtual ~IDeviceProtocolController() = default;
};
