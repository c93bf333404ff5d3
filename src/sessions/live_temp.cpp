/*
 * Stubs that start no keep-alive and make every remote connection fail.
 */
#include <string>
#include "sessions/live_capture.h"
void startLiveKeepAlive() {}
bool connectRemoteServer(const std::string &, IRemoteServer **out, std::string &error) {
  *out = nullptr;
  error = "TEMP";
  return false;
}
