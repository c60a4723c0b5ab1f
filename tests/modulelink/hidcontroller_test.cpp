/*
 * Drives HidController over a fake backend on the Qt event loop and checks what it lists, who may
 * hold a device and when it announces changes. Rig gives the fake to the controller but keeps a
 * pointer to it, so a test can plug, unplug, queue input or inject errors and then compare signals
 * and handled reports with the fake's own counters. The controller raises one deviceChange when
 * the loop starts, so tests that record later changes run processEvents first.
 */
#include "deviceerror.h"
#include "fakehidbackend.h"
#include "hidcontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace linkpanel;

namespace {

// One length fills both report-length fields. The default of 65 matches the buffers the tests
// write, and 0 stands for a device whose report length is unknown.
HidDeviceInfo info(const std::string& path, std::uint16_t vendor = 0x10C4,
                   std::uint16_t product = 0x83B4, int reportLength = 65,
                   const std::string& identity = {})
{
    return {path, vendor, product, reportLength, reportLength, identity, {}, {}};
}

// The paths the controller's enumeration lists, in order.
std::vector<std::string> listedPaths(HidController& controller)
{
    std::vector<std::string> listed;
    controller.enumerate([&](HidDevice& d, int) {
        listed.push_back(d.path());
        // True asks for the next device; false would end the enumeration after this one.
        return true;
    });
    return listed;
}

// A controller over one fake backend that the test keeps a handle on.
struct Rig
{
    // Does not own the fake: the controller receives it, so this pointer is good only while the
    // controller lives.
    FakeHidBackend* backend;
    std::unique_ptr<HidController> controller;

    explicit Rig(const std::vector<HidDeviceInfo>& devices)
    {
        auto fake = std::make_unique<FakeHidBackend>();
        backend = fake.get();
        // The devices are plugged before the controller is built, so they form its starting list,
        // in the order given.
        for (const HidDeviceInfo& d : devices)
            backend->plug(d, false);
        // A braced list would have to copy its elements, which unique_ptr forbids, so the backend
        // is moved in.
        std::vector<std::unique_ptr<HidBackend>> backends;
        backends.push_back(std::move(fake));
        controller = std::make_unique<HidController>(std::move(backends));
    }

    // Checking out goes by list index, so the path is first turned into one by enumerating. The
    // device stays checked out after the enumeration ends. The result is null if no device has the
    // path or if it is already checked out.
    HidDevice* checkOutPath(const std::string& path)
    {
        HidDevice* found = nullptr;
        controller->enumerate([&](HidDevice& device, int index) {
            if (device.path() == path)
                found = controller->checkOutByIndex(index);
            return true;
        });
        return found;
    }
};

// Runs the event loop until done() holds or the time is up; unlike QTest::qWait it does not
// sleep between events, so a stream of hand-overs runs at full speed.
template <typename Predicate> bool runUntil(Predicate done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // WaitForMoreEvents blocks until something happens. The tick wakes the loop every 10 ms, so
    // that the time limit is noticed even when no other event comes.
    tick.start(10);
    while (!done() && clock.elapsed() < timeoutMs)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // Asked once more, so a condition met during the last pass counts even if the time ran out
    // with it.
    return done();
}

// A report with id 1 that carries n in two bytes, low byte first: 300 gives {1, 44, 1}, and 44 | 1
// << 8 is 300 again. Numbers from 65536 on wrap around.
std::vector<std::uint8_t> numbered(int n)
{
    return {1, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
}

} // namespace

// Qt Test runs each private slot as a test, except that the slot ending in _data fills the table
// for the slot it is named after. Each test builds its own Rig, so no device or connection is
// carried over to the next.
class HidControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void deviceChangeIsRaisedOnceWhenTheEventLoopStarts()
    {
        Rig rig({info("a")});
        QSignalSpy changes(rig.controller.get(), &HidController::deviceChange);
        // Nothing is raised during construction, so a listener connected right after it does not
        // miss the first notice.
        QCOMPARE(changes.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 1);
    }

    void enumerationRunsInListOrderAndClosesWhatWasNotKept()
    {
        Rig rig({info("a"), info("b"), info("c")});
        std::vector<std::pair<std::string, int>> seen;
        const int count = rig.controller->enumerate([&](HidDevice& device, int index) {
            seen.emplace_back(device.path(), index);
            HidDevice* out = rig.controller->checkOutByIndex(index);
            // Opening happens on first use; a write opens the device.
            const std::uint8_t report[65] = {1};
            out->write(report, sizeof report);
            // Only b stays checked out, so it is the one whose connection is still open after the
            // enumeration.
            if (device.path() != "b")
                rig.controller->checkIn(out);
            return true;
        });
        QCOMPARE(count, 3);
        QCOMPARE(seen, (std::vector<std::pair<std::string, int>>{{"a", 0}, {"b", 1}, {"c", 2}}));
        QCOMPARE(rig.backend->openConnections("a"), 0);
        QCOMPARE(rig.backend->openConnections("b"), 1);
        QCOMPARE(rig.backend->openConnections("c"), 0);
    }

    void enumerationStopsWhenTheHandlerSaysSo()
    {
        Rig rig({info("a"), info("b")});
        const int count = rig.controller->enumerate([](HidDevice&, int) { return false; });
        // The device whose handler returned false is counted too, hence 1 and not 0.
        QCOMPARE(count, 1);
    }

    void checkOutIsExclusive()
    {
        Rig rig({info("a")});
        HidDevice* first = rig.controller->checkOutByIndex(0);
        QVERIFY(first != nullptr);
        // Index 0 is refused because the device is out, 1 and -1 because they lie outside a list
        // of one. All three give null.
        QVERIFY(rig.controller->checkOutByIndex(0) == nullptr);
        QVERIFY(rig.controller->checkOutByIndex(1) == nullptr);
        QVERIFY(rig.controller->checkOutByIndex(-1) == nullptr);
        // checkIn takes the pointer by reference and clears it, so the caller is not left with a
        // device it no longer holds.
        rig.controller->checkIn(first);
        QVERIFY(first == nullptr);
        QVERIFY(rig.controller->checkOutByIndex(0) != nullptr);
    }

    void unplugRaisesUnplugRemovalThenDeviceChange()
    {
        Rig rig({info("a"), info("b")});
        // Takes the start-up deviceChange out of the way, or it would be the first entry in
        // events.
        QCoreApplication::processEvents();
        HidDevice* a = rig.checkOutPath("a");
        std::vector<std::string> events;
        connect(rig.controller.get(), &HidController::deviceUnplug, this,
                [&](HidDevice* d) { events.push_back("unplug " + d->path()); });
        connect(rig.controller.get(), &HidController::removal, this, [&](HidDevice* d) {
            events.push_back("removal " + d->path());
            // Checking the gone device in from the first notice must not end its life
            // before the second one was delivered.
            rig.controller->checkIn(a);
        });
        connect(rig.controller.get(), &HidController::deviceChange, this,
                [&] { events.push_back("change"); });
        rig.backend->unplug("a");
        // The fake's unplug gives its notice within the call, so all three events are there
        // without running the loop.
        QCOMPARE(events, (std::vector<std::string>{"unplug a", "removal a", "change"}));
        QVERIFY(a == nullptr);

        std::vector<std::string> listed;
        rig.controller->enumerate([&](HidDevice& d, int) {
            listed.push_back(d.path());
            return true;
        });
        QCOMPARE(listed, std::vector<std::string>{"b"});
    }

    void plugAppendsToTheListAndRaisesDeviceChange()
    {
        Rig rig({info("a")});
        QCoreApplication::processEvents();
        QSignalSpy changes(rig.controller.get(), &HidController::deviceChange);
        QSignalSpy removals(rig.controller.get(), &HidController::removal);
        // The new device goes to the end, so a keeps index 0 and z gets 1.
        rig.backend->plug(info("z"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(removals.count(), 0);
        std::vector<std::pair<std::string, int>> listed;
        rig.controller->enumerate([&](HidDevice& d, int i) {
            listed.emplace_back(d.path(), i);
            return true;
        });
        QCOMPARE(listed, (std::vector<std::pair<std::string, int>>{{"a", 0}, {"z", 1}}));
    }

    void attributesAndCapabilitiesComeFromTheBackend()
    {
        // These values differ from the defaults of info(), so a fixed or swapped value would show.
        Rig rig({info("k", 0x046D, 0xC31C, 9)});
        HidDevice* device = rig.checkOutPath("k");
        QCOMPARE(device->vendorId(), std::uint16_t{0x046D});
        QCOMPARE(device->productId(), std::uint16_t{0xC31C});
        QCOMPARE(device->outputReportLength(), 9);
    }

    void writesFailWithTheReasonInLastError()
    {
        // Each failing device fails for another reason: locked cannot be opened, nodesc has no
        // known report length, and bad opens but its write fails.
        Rig rig({info("ok"), info("locked"), info("nodesc", 0x10C4, 0x83B4, 0), info("bad")});
        rig.backend->setOpenError("locked", EACCES);
        rig.backend->setWriteError("bad", EIO);
        const std::uint8_t report[65] = {1, '#'};
        struct Row
        {
            const char* path;
            bool ok;
            int error;
        };
        for (const Row& row :
             {Row{"ok", true, 0}, Row{"locked", false, EACCES},
              Row{"nodesc", false, unknownReportLengthError()}, Row{"bad", false, EIO}}) {
            HidDevice* device = rig.checkOutPath(row.path);
            QVERIFY2(device != nullptr, row.path);
            QCOMPARE(device->write(report, sizeof report), row.ok);
            // lastError is compared only after a failed write; the 0 in the row for ok is not
            // checked.
            if (!row.ok)
                QCOMPARE(device->lastError(), row.error);
        }
        QCOMPARE(rig.backend->writes("ok").size(), std::size_t{1});
    }

    void deviceThatCannotBeOpenedDeliversNoReports()
    {
        Rig rig({info("locked")});
        rig.backend->setOpenError("locked", EACCES);
        // Check-out succeeds even here, because a device is opened on first use and not when it is
        // handed out.
        HidDevice* device = rig.checkOutPath("locked");
        int handled = 0;
        device->setOnData(
            [&](HidDevice&, std::uint8_t, const std::uint8_t*, std::uint16_t) { ++handled; });
        rig.backend->queueInput("locked", numbered(1));
        // Leaves time for a report to come through by mistake. The read counter below also shows
        // that the queued report was not taken from the backend.
        QTest::qWait(120);
        QCOMPARE(handled, 0);
        QCOMPARE(rig.backend->reportsRead("locked"), 0);
    }

    void reportsArriveInOrderOneAtATime()
    {
        Rig rig({info("a")});
        HidDevice* device = rig.checkOutPath("a");
        constexpr int kReports = 2000;
        std::vector<int> order;
        bool overlapped = false;
        // The report being handled is already counted as read but not yet in order. For the third
        // report order holds 2 entries, so the counter must be 3; a higher count means the reader
        // ran ahead.
        device->setOnData(
            [&](HidDevice&, std::uint8_t id, const std::uint8_t* data, std::uint16_t size) {
                // The reader must not have read the next report while this one is handled.
                if (rig.backend->reportsRead("a") != static_cast<int>(order.size()) + 1)
                    overlapped = true;
                // The id is passed apart from the data, so the two number bytes are data[0] and
                // data[1]. A report of another shape is stored as -1, which no expected number
                // equals.
                order.push_back(id == 1 && size == 2 ? data[0] | data[1] << 8 : -1);
            });
        std::thread producer([&] {
            for (int i = 0; i < kReports; ++i)
                rig.backend->queueInput("a", numbered(i));
        });
        const bool complete =
            runUntil([&] { return static_cast<int>(order.size()) == kReports; }, 20000);
        // Joined before the checks, because a failed QVERIFY returns from the test, and destroying
        // a thread that is still joinable ends the program.
        producer.join();
        QVERIFY(complete);
        QVERIFY(!overlapped);
        for (int i = 0; i < kReports; ++i)
            QCOMPARE(order[static_cast<std::size_t>(i)], i);
    }

    void checkInDuringAStreamNeverHangsAndLosesNoReportAlreadyRead()
    {
        // The wait before check-in runs from 0 to 4 ms over the rounds, so that check-in meets the
        // stream at different points.
        for (int round = 0; round < 40; ++round) {
            Rig rig({info("a")});
            HidDevice* device = rig.checkOutPath("a");
            int handled = 0;
            device->setOnData(
                [&](HidDevice&, std::uint8_t, const std::uint8_t*, std::uint16_t) { ++handled; });
            // Atomic, because the producer reads it while this thread clears it.
            std::atomic<bool> streaming = true;
            std::thread producer([&] {
                for (int i = 0; streaming; ++i) {
                    rig.backend->queueInput("a", numbered(i));
                    if (i % 8 == 0)
                        std::this_thread::yield();
                }
            });
            QTest::qWait(round % 5);
            QElapsedTimer clock;
            clock.start();
            // The producer is stopped only after check-in returns, so check-in must finish while
            // reports keep coming and cannot wait for the queue to run empty.
            rig.controller->checkIn(device);
            streaming = false;
            producer.join();
            QVERIFY2(clock.elapsed() < 5000, "check-in took too long");
            // Reports that were read but not yet handled when check-in began must be handled
            // before it returns. Those still queued in the backend are not counted on either side.
            QCOMPARE(handled, rig.backend->reportsRead("a"));
            QCOMPARE(rig.backend->openConnections("a"), 0);
        }
    }

    void unplugDuringAStreamEndsTheReader()
    {
        Rig rig({info("a")});
        QCoreApplication::processEvents();
        HidDevice* device = rig.checkOutPath("a");
        int handled = 0;
        device->setOnData(
            [&](HidDevice&, std::uint8_t, const std::uint8_t*, std::uint16_t) { ++handled; });
        for (int i = 0; i < 50; ++i)
            rig.backend->queueInput("a", numbered(i));
        // The check-in happens inside the removal notice, so the reader must end while the
        // controller is still announcing the unplug.
        connect(rig.controller.get(), &HidController::removal, this,
                [&](HidDevice*) { rig.controller->checkIn(device); });
        rig.backend->unplug("a");
        QVERIFY(device == nullptr);
        // The loop does not run between queueing and unplugging, so how many of the 50 reports
        // were read depends on timing. Only the equality is certain.
        QCOMPARE(handled, rig.backend->reportsRead("a"));
    }

    void failedReadRetiresTheDeviceUntilItsBackendStopsListingIt()
    {
        Rig rig({info("a"), info("b")});
        QCoreApplication::processEvents();
        HidDevice* a = rig.checkOutPath("a");
        // The handler is empty because the failing read matters here, not the reports.
        a->setOnData([](HidDevice&, std::uint8_t, const std::uint8_t*, std::uint16_t) {});
        std::vector<std::string> events;
        connect(rig.controller.get(), &HidController::deviceUnplug, this,
                [&](HidDevice* d) { events.push_back("unplug " + d->path()); });
        connect(rig.controller.get(), &HidController::removal, this, [&](HidDevice* d) {
            events.push_back("removal " + d->path());
            rig.controller->checkIn(a);
        });
        connect(rig.controller.get(), &HidController::deviceChange, this,
                [&] { events.push_back("change"); });

        // No notice from the backend: the failed read alone tells.
        rig.backend->failReads("a");
        // The wait ends once anything was recorded, yet all three events are compared next, so
        // they must come in one pass of the loop.
        QVERIFY(runUntil([&] { return !events.empty(); }, 5000));
        QCOMPARE(events, (std::vector<std::string>{"unplug a", "removal a", "change"}));
        QVERIFY(a == nullptr);
        QCOMPARE(listedPaths(*rig.controller), std::vector<std::string>{"b"});

        // Still listed by the backend (its own notice has not come yet): not taken back.
        emit rig.backend->devicesChanged();
        QCOMPARE(listedPaths(*rig.controller), std::vector<std::string>{"b"});
        rig.backend->unplug("a");
        // Three events came from the failed read. The emitted notice and the unplug add one change
        // each, with no second unplug or removal for a device already retired.
        QCOMPARE(events.size(), std::size_t{5}); // only the two device changes since
        rig.backend->plug(info("a"));
        // Once the backend has dropped the path, a device under it counts as new and is listed
        // after b.
        QCOMPARE(listedPaths(*rig.controller), (std::vector<std::string>{"b", "a"}));
    }

    void writeThatFindsTheDeviceGoneRetiresIt_data()
    {
        // The column types must be the ones QFETCH names later, since Qt Test checks them when the
        // values are fetched.
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("lost");
#ifdef _WIN32
        // The system constants are of type long; the braces make them the int that the column was
        // declared with.
        QTest::newRow("not connected") << int{ERROR_DEVICE_NOT_CONNECTED} << true;
        QTest::newRow("no such device") << int{ERROR_DEV_NOT_EXIST} << true;
        QTest::newRow("not functioning (a stall)") << int{ERROR_GEN_FAILURE} << false;
        QTest::newRow("timed out") << int{ERROR_SEM_TIMEOUT} << false;
        QTest::newRow("access denied") << int{ERROR_ACCESS_DENIED} << false;
#else
        QTest::newRow("ENODEV") << ENODEV << true;
        // A failed or stalled USB transfer: the module is still plugged in.
        QTest::newRow("EIO") << EIO << false;
        QTest::newRow("EPIPE") << EPIPE << false;
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << false;
        QTest::newRow("EACCES") << EACCES << false;
#endif
    }

    void writeThatFindsTheDeviceGoneRetiresIt()
    {
        QFETCH(int, error);
        QFETCH(bool, lost);
        Rig rig({info("a")});
        QCoreApplication::processEvents();
        HidDevice* a = rig.checkOutPath("a");
        rig.backend->setWriteError("a", error);
        QSignalSpy removals(rig.controller.get(), &HidController::removal);
        const std::uint8_t report[65] = {1, '#'};
        QVERIFY(!a->write(report, sizeof report));
        QCOMPARE(a->lastError(), error);
        // Never from inside the write: the caller still holds the device.
        QCOMPARE(removals.count(), 0);
        // Runs the loop in both cases: a lost device needs it for its removal to be raised, and
        // for the others it gives a wrong removal time to show.
        QTest::qWait(50);
        QCOMPARE(removals.count(), lost ? 1 : 0);
        QCOMPARE(listedPaths(*rig.controller).size(), lost ? std::size_t{0} : std::size_t{1});
    }

    void sameNodeTakenByANewDeviceInOneBatchIsANewDevice()
    {
        Rig rig({info("/dev/hidraw0", 0x10C4, 0x83B4, 65, "hid.0001")});
        QCoreApplication::processEvents();
        HidDevice* old = rig.checkOutPath("/dev/hidraw0");
        QSignalSpy removals(rig.controller.get(), &HidController::removal);
        connect(rig.controller.get(), &HidController::removal, this,
                [&](HidDevice*) { rig.controller->checkIn(old); });
        // The false holds the notice back until the plug below. The controller then compares its
        // list with one that has the same path, and only the identity tells the two devices apart.
        rig.backend->unplug("/dev/hidraw0", false);
        rig.backend->plug(info("/dev/hidraw0", 0x10C4, 0x83B4, 65, "hid.0002"));
        QCOMPARE(removals.count(), 1);
        QVERIFY(old == nullptr);
        HidDevice* fresh = rig.checkOutPath("/dev/hidraw0");
        QVERIFY(fresh != nullptr);
        QCOMPARE(fresh->info().identity, std::string("hid.0002"));
    }
};

// The tests need an application object for the event loop but no display. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(HidControllerTest)
#include "hidcontroller_test.moc"
