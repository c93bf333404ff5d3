// The window fault seams' state, the same on both systems: each call hands
// back the armed fault (an error number, or true) and disarms it.
#pragma once

namespace platform {

unsigned long takeWindowClassRegistrationFault();
bool takeWindowCreationFault();

}  // namespace platform
