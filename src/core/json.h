// The one JSON document type of the service: objects keep their keys sorted.
#pragma once

#include <nlohmann/json.hpp>

using json = nlohmann::json;
