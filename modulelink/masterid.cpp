#include "masterid.h"

#include <algorithm>

namespace linkpanel {

namespace {

bool allowed(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string reduced(const std::string& text)
{
    std::string id = text.substr(0, kMaxMasterIdBytes);
    std::replace_if(
        id.begin(), id.end(), [](char c) { return !allowed(c); }, '_');
    return id;
}

} // namespace

std::vector<std::string> masterIds(const std::vector<MasterIdentity>& masters)
{
    std::vector<std::string> serials;
    for (const MasterIdentity& master : masters)
        serials.push_back(reduced(master.serialNumber));
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < masters.size(); ++i) {
        // Shared as the topics would see it: after the reduction.
        const bool usable =
            !serials[i].empty() && std::count(serials.begin(), serials.end(), serials[i]) == 1;
        ids.push_back(usable ? serials[i] : reduced(masters[i].portPath));
    }
    return ids;
}

} // namespace linkpanel
