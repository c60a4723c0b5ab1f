/*
 * Checks LogoAnimation by its numbers alone, without a window. Each step takes a width and a
 * height and returns a LogoFrame with place and green value for three letters, while three angles
 * advance inside the object. The tests pin down the first frame, the length of each angle's cycle,
 * the repetition of the path, and the limits for colours and distances.
 */
#include "logoanimation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace common {
namespace {

TEST(LogoAnimation, firstStepPutsTheLettersAroundTheStartPoint)
{
    struct Row
    {
        int width;
        int height;
    };
    for (const Row& row : {Row{415, 236}, Row{409, 207}, Row{417, 233}}) {
        LogoAnimation animation;
        const LogoFrame frame = animation.step(row.width, row.height);
        // For 415 x 236 this is 83 + 118 = 201, with top at 118; R then starts at 137 and T at 99.
        const int left = static_cast<int>(0.2 * row.width + 0.5 * row.height);
        const int top = static_cast<int>(0.5 * row.height);
        EXPECT_EQ(frame.ampersand.left, left) << row.width << "x" << row.height;
        EXPECT_EQ(frame.ampersand.top, top);
        EXPECT_EQ(frame.r.left, left);
        EXPECT_EQ(frame.r.top, top + 19);
        EXPECT_EQ(frame.t.left, left);
        EXPECT_EQ(frame.t.top, top - 19);
        EXPECT_EQ(frame.ampersand.green, 129);
        EXPECT_EQ(frame.r.green, 128);
        EXPECT_EQ(frame.t.green, 128);
    }
}

TEST(LogoAnimation, anglesAdvanceByFixedStepsAndCloseTheirCycles)
{
    LogoAnimation animation;
    for (int i = 0; i < 180; ++i)
        animation.step(409, 207);
    // A full turn in 180 steps means 2 degrees a step; the vertical angle takes 1.5 and the colour
    // angle 0.5. At the end of its cycle an angle must read 2 pi, not 0.
    EXPECT_NEAR(animation.horizontalAngle(), 2 * std::numbers::pi, 1e-4);
    for (int i = 180; i < 240; ++i)
        animation.step(409, 207);
    EXPECT_NEAR(animation.verticalAngle(), 2 * std::numbers::pi, 1e-4);
    for (int i = 240; i < 720; ++i)
        animation.step(409, 207);
    EXPECT_NEAR(animation.colourAngle(), 2 * std::numbers::pi, 1e-4);
}

TEST(LogoAnimation, ampersandRepeatsItsPathAfterAFullCycle)
{
    // 720 steps close the vertical (240), horizontal (180) and colour (720) cycles at once.
    LogoAnimation fresh;
    LogoAnimation cycled;
    for (int i = 0; i < 720; ++i)
        cycled.step(409, 207);
    for (int i = 0; i < 50; ++i) {
        const LogoFrame a = fresh.step(409, 207);
        const LogoFrame b = cycled.step(409, 207);
        // The angles gather rounding errors, and cutting to whole numbers can turn a tiny
        // difference into a full pixel.
        EXPECT_NEAR(a.ampersand.left, b.ampersand.left, 1) << "step " << i;
        EXPECT_NEAR(a.ampersand.top, b.ampersand.top, 1) << "step " << i;
        EXPECT_NEAR(a.ampersand.green, b.ampersand.green, 1) << "step " << i;
    }
}

TEST(LogoAnimation, greensStayWithinOneTo255AndLettersWithin20Pixels)
{
    LogoAnimation animation;
    for (int i = 0; i < 3000; ++i) {
        const LogoFrame f = animation.step(409, 207);
        for (const LogoLetter& letter : {f.r, f.ampersand, f.t}) {
            ASSERT_GE(letter.green, 1);
            ASSERT_LE(letter.green, 255);
        }
        ASSERT_LE(std::abs(f.r.left - f.ampersand.left), 20);
        ASSERT_LE(std::abs(f.r.top - f.ampersand.top), 20);
        // R and T lie mirrored about the ampersand, so the limits checked for R hold for T as
        // well.
        ASSERT_EQ(f.r.left - f.ampersand.left, f.ampersand.left - f.t.left);
        ASSERT_EQ(f.r.top - f.ampersand.top, f.ampersand.top - f.t.top);
    }
}

} // namespace
} // namespace common
