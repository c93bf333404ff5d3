// Initialisation, version and shutdown.
#pragma once

#include "core/json.h"

json handleInit(int id, const json &params);
json handleGetVersion(int id);
json handleShutdown(int id);
