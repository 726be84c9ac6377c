#pragma once

#include <cstdint>
#include <string>

#include "core/api.h"

enum class DeviceType : int32_t { CPU = 0, CUDA = 1 };

struct Device {
  DeviceType type = DeviceType::CPU;
};

// "cpu" or "cuda" in any letter case; anything else throws std::invalid_argument.
TESMO_API Device parse_device(std::string const& name);
