#include "applicationwindow_win.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace linkpanel {
namespace {

// A name no other test run uses, so that runs side by side do not meet.
std::string uniqueName(const char* what)
{
    return std::string("Ferrolink_test_") + what + "_" + std::to_string(GetCurrentProcessId());
}

// Lets the thread's message loop run as the program's does, until done() or a second passed.
template <typename Done> void pumpMessagesUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done() && std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    }
}

class ApplicationWindowTest : public testing::Test
{
protected:
    const std::string mutexName = uniqueName("mutex");
    const std::string windowClass = uniqueName("class");
    const std::string title = "Ferrolink Demosoftware";
};

TEST_F(ApplicationWindowTest, aLaterStartFindsTheFirstAndAsksItToTheFront)
{
    int firstActivations = 0;
    ApplicationWindow first(mutexName, windowClass, title, [&] { ++firstActivations; });
    ASSERT_EQ(first.claim(), ApplicationWindow::Claim::First);
    // Only its own window is there: nothing to activate.
    EXPECT_FALSE(first.activateOther());

    int secondActivations = 0;
    ApplicationWindow second(mutexName, windowClass, title, [&] { ++secondActivations; });
    ASSERT_EQ(second.claim(), ApplicationWindow::Claim::Second);
    EXPECT_TRUE(second.activateOther());
    pumpMessagesUntil([&] { return firstActivations > 0; });
    EXPECT_EQ(firstActivations, 1);
    EXPECT_EQ(secondActivations, 0);
    // The second makes no window a third start could find.
    EXPECT_EQ(FindWindowExA(nullptr,
                            FindWindowExA(nullptr, nullptr, windowClass.c_str(), title.c_str()),
                            windowClass.c_str(), title.c_str()),
              nullptr);
}

TEST_F(ApplicationWindowTest, theMutexIsFreeAgainOnceTheFirstEnds)
{
    {
        ApplicationWindow first(mutexName, windowClass, title, {});
        ASSERT_EQ(first.claim(), ApplicationWindow::Claim::First);
    }
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, windowClass.c_str(), title.c_str()), nullptr);
    ApplicationWindow next(mutexName, windowClass, title, {});
    EXPECT_EQ(next.claim(), ApplicationWindow::Claim::First);
}

TEST_F(ApplicationWindowTest, aSecondStartWithoutAWindowToFindEndsQuietly)
{
    // The mutex exists, but no instance made a window (it is still starting, say).
    const HANDLE held = CreateMutexA(nullptr, TRUE, mutexName.c_str());
    ASSERT_NE(held, nullptr);
    ApplicationWindow second(mutexName, windowClass, title, {});
    EXPECT_EQ(second.claim(), ApplicationWindow::Claim::Second);
    EXPECT_FALSE(second.activateOther());
    CloseHandle(held);
}

TEST_F(ApplicationWindowTest, aMutexThatCannotBeMadeLeavesTheProgramRunningAsTheFirst)
{
    // A name with a backslash outside the known name spaces is refused by the system.
    ApplicationWindow guard("No\\Such\\Namespace\\" + mutexName, windowClass, title, {});
    EXPECT_EQ(guard.claim(), ApplicationWindow::Claim::NoGuard);
    EXPECT_NE(guard.error(), 0u);
    EXPECT_NE(FindWindowExA(nullptr, nullptr, windowClass.c_str(), title.c_str()), nullptr);
}

} // namespace
} // namespace linkpanel
