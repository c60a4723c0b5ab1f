/*
 * Sorts each new listing by the remembered one, then remembers the result.
 */
#include "listingorder.h"

#include <algorithm>
#include <iterator>

namespace linkpanel {

void ListingOrder::arrange(std::vector<HidDeviceInfo>& present)
{
    const auto key = [](const HidDeviceInfo& info) { return info.path + '\n' + info.identity; };
    const auto rank = [this, &key](const HidDeviceInfo& info) {
        // An unknown device ranks m_order.size(), behind all known ones. After A, B, the listing
        // C, B, A gives ranks 2, 1, 0 and becomes A, B, C.
        return std::distance(m_order.begin(), std::find(m_order.begin(), m_order.end(), key(info)));
    };
    std::stable_sort(
        present.begin(), present.end(),
        [&rank](const HidDeviceInfo& a, const HidDeviceInfo& b) { return rank(a) < rank(b); });
    m_order.clear();
    for (const HidDeviceInfo& info : present)
        m_order.push_back(key(info));
}

} // namespace linkpanel
