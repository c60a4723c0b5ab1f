/*
 * Checks the two-digit minor number: 5 is padded to "05", 15 stays.
 */
#include "versionstring.h"

#include <gtest/gtest.h>

TEST(VersionString, minorHasTwoDigits)
{
    EXPECT_EQ(common::versionString(1, 15), "V1.15");
    EXPECT_EQ(common::versionString(1, 10), "V1.10");
    EXPECT_EQ(common::versionString(2, 5), "V2.05");
}
