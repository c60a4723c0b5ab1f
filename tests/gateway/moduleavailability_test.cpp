/*
 * Drives ModuleAvailability with good and missed polling cycles and checks when a module's
 * availability changes. cycleEnded answers only a change, while online gives the current state;
 * masterLost takes all online modules offline at once and names them.
 */
#include "moduleavailability.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace gateway {
namespace {

// A module's cycles in turn, and what each changed of its availability.
struct Case
{
    const char* name;
    std::vector<bool> cycles; // good or not
    // One entry for each cycle: true for gone online, false for gone offline, nothing for no
    // change.
    std::vector<std::optional<bool>> changes;
};

TEST(ModuleAvailability, changesOnlyAfterAGoodCycleOrTheThirdMissedInARow)
{
    const std::optional<bool> none;
    // In the case of the third miss, the fourth cycle reports false; the fifth, also missed,
    // reports nothing because the module is already offline.
    const Case cases[] = {
        {"starts offline, online with its first good cycle", {true, true}, {true, none}},
        {"never online without a good cycle",
         {false, false, false, false},
         {none, none, none, none}},
        {"two misses keep it online",
         {true, false, false, true, false},
         {true, none, none, none, none}},
        {"the third miss in a row takes it offline",
         {true, false, false, false, false},
         {true, none, none, false, none}},
        {"a good cycle brings it back at once",
         {true, false, false, false, true},
         {true, none, none, false, true}},
        {"a good cycle between misses starts the count again",
         {true, false, false, true, false, false},
         {true, none, none, none, none, none}},
    };
    for (const Case& c : cases) {
        // Module 0 is polled as well but gets no cycles, so it must stay offline whatever happens
        // to module 5.
        ModuleAvailability availability({0, 5});
        std::vector<std::optional<bool>> changes;
        for (const bool good : c.cycles)
            changes.push_back(availability.cycleEnded(5, good));
        EXPECT_EQ(changes, c.changes) << c.name;
        EXPECT_FALSE(availability.online(0)) << c.name << ": another module's cycles";
    }
}

TEST(ModuleAvailability, aLostMasterTakesEveryOnlineModuleOfflineAndCountsAfresh)
{
    ModuleAvailability availability({0, 1, 2});
    availability.cycleEnded(0, true);
    availability.cycleEnded(2, true);
    availability.cycleEnded(2, false);
    availability.cycleEnded(2, false);
    // Module 2 is still online after two misses, and module 1 never was online, so it is not
    // named.
    EXPECT_EQ(availability.masterLost(), (std::vector<int>{0, 2}));
    EXPECT_FALSE(availability.online(2));
    // A second loss has nothing left to take offline.
    EXPECT_EQ(availability.masterLost(), std::vector<int>{});
    // The misses before the loss do not count towards the next offline.
    EXPECT_EQ(availability.cycleEnded(2, true), std::optional<bool>(true));
    EXPECT_EQ(availability.cycleEnded(2, false), std::nullopt);
}

TEST(ModuleAvailability, aModuleNotPolledHasNoAvailability)
{
    ModuleAvailability availability({0, 1});
    // Module 3 is not among those given to the constructor, so even a good cycle does not add it.
    EXPECT_EQ(availability.cycleEnded(3, true), std::nullopt);
    EXPECT_FALSE(availability.online(3));
}

} // namespace
} // namespace gateway
