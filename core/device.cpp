/*
 * Turns a device name into a Device by lowercasing a copy and matching "cpu" or "cuda"; any other
 * name throws.
 */
#include "core/device.h"

#include <cctype>
#include <stdexcept>

Device parse_device(std::string const& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "cpu") return Device{DeviceType::CPU};
  if (lower == "cuda") return Device{DeviceType::CUDA};
  throw std::invalid_argument("Unknown device type: " + name);
}
