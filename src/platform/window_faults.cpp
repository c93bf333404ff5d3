/*
 * Keeps the armed faults in two file-local globals that both window implementations read. Arming
 * twice before a take keeps only the later fault, and a registration fault of 0 arms nothing.
 */
#include "platform/window_faults.h"

#include "platform/window.h"

namespace platform {

namespace {

unsigned long g_failNextRegistration = 0;
bool g_failNextCreation = false;

}  // namespace

unsigned long takeWindowClassRegistrationFault() {
  const unsigned long error = g_failNextRegistration;
  g_failNextRegistration = 0;
  return error;
}

bool takeWindowCreationFault() {
  const bool fail = g_failNextCreation;
  g_failNextCreation = false;
  return fail;
}

namespace testing {
void failNextWindowClassRegistration(unsigned long error) { g_failNextRegistration = error; }
void failNextWindowCreation() { g_failNextCreation = true; }
}  // namespace testing

}  // namespace platform
