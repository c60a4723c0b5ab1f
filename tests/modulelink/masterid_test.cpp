/*
 * Runs masterIds over a table of module lists and compares each whole result, so the order of the
 * ids counts too.
 */
#include "masterid.h"

#include <gtest/gtest.h>

namespace linkpanel {
namespace {

TEST(MasterId, serialNumberUnlessMissingOrSharedThenPortPathReducedToTopicCharacters)
{
    struct Case
    {
        const char* what;
        std::vector<MasterIdentity> masters;
        // One id for each entry of masters, in the same order.
        std::vector<std::string> ids;
    };
    // Reduction works on bytes: ü is two in UTF-8, so "x/ü" gives "x___". Serials are compared
    // once reduced: "A.1" and "A:1" both become "A_1", so both modules take their port path.
    const Case cases[] = {
        {"unique serials", {{"F00123", "1-1"}, {"F00124", "1-2"}}, {"F00123", "F00124"}},
        {"no serial", {{"", "3-1.4:1.0"}}, {"3-1_4_1_0"}},
        {"a shared serial, the other kept",
         {{"0001", "1-1"}, {"0002", "1-2"}, {"0001", "1-3"}},
         {"1-1", "0002", "1-3"}},
        {"characters outside the set", {{"AB:12 x/ü", "1-1"}}, {"AB_12_x___"}},
        {"serials that differ only in reduced characters",
         {{"A.1", "1-1"}, {"A:1", "1-2"}},
         {"1-1", "1-2"}},
        {"a serial of wildcards", {{"+#", "1-1"}}, {"__"}},
        {"a long serial", {{std::string(100, 'S'), "1-1"}}, {std::string(kMaxMasterIdBytes, 'S')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(masterIds(c.masters), c.ids) << c.what;
}

} // namespace
} // namespace linkpanel
