#pragma once

#include "hidbackend.h"

#include <string>
#include <vector>

namespace linkpanel {

// The order a backend lists its devices in: devices listed before keep their place, new ones
// follow in the order the system enumerated them.
class ListingOrder
{
public:
    void arrange(std::vector<HidDeviceInfo>& present);

private:
    std::vector<std::string> m_order; // path and identity of each device listed last time
};

} // namespace linkpanel
