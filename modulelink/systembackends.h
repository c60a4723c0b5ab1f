#pragma once

#include "hidbackend.h"

#include <memory>
#include <vector>

namespace linkpanel {

// The HID backends a program binds the master module through: the system's HID devices and,
// where the module simulator runs (Linux), the simulator's master module.
std::vector<std::unique_ptr<HidBackend>> systemBackends();

} // namespace linkpanel
