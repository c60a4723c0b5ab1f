// The polling of ferrolink poll against scripted HID devices.
#include "exitcode.h"
#include "fakehidbackend.h"
#include "masterlock.h"
#include "moduleconnection.h"
#include "pollrun.h"
#include "recordwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

namespace {

using linkpanel::FakeHidBackend;

const std::string kPath = "fake-module";

class PollRunTest : public QObject
{
    Q_OBJECT

private slots:
    void writesThatKeepFailingEndThePollingWithExit1();
    void whyNotBoundTellsAModuleInUseFromOneThatCannotBeLocked();
};

void PollRunTest::writesThatKeepFailingEndThePollingWithExit1()
{
    auto backend = std::make_unique<FakeHidBackend>();
    FakeHidBackend& fake = *backend;
    fake.plug({kPath, 0x10C4, 0x83B4, 65, 65, {}, {}, {}});
    // A node the user may not write to: bound, but no request ever goes out.
    fake.setWriteError(kPath, EACCES);
    std::vector<std::unique_ptr<linkpanel::HidBackend>> backends;
    backends.push_back(std::move(backend));
    ferrolink::ModuleConnection connection(
        false, std::make_unique<linkpanel::HidController>(std::move(backends)));
    QVERIFY(connection.waitForModule(2000));

    QTemporaryDir dir;
    ferrolink::RecordWriter writer(ferrolink::RecordWriter::Format::Csv);
    QVERIFY(writer.open(dir.filePath(QStringLiteral("records.csv"))));
    ferrolink::PollRun run(connection, writer, {});
    QSignalSpy finished(&run, &ferrolink::PollRun::finished);
    run.start();
    // Not at the first failure: a module being pulled fails its writes for a moment too.
    QVERIFY(!finished.wait(ferrolink::PollRun::kFailingWritesMs / 2));
    QVERIFY(finished.wait(ferrolink::PollRun::kFailingWritesMs + 2000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(ferrolink::kFailed));
    QCOMPARE(writer.recordCount(), 0);
}

void PollRunTest::whyNotBoundTellsAModuleInUseFromOneThatCannotBeLocked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto connectionTo = [](const std::string& path) {
        auto backend = std::make_unique<FakeHidBackend>();
        backend->setShared(true);
        backend->plug({path, 0x10C4, 0x83B4, 65, 65, {}, {}, {}});
        std::vector<std::unique_ptr<linkpanel::HidBackend>> backends;
        backends.push_back(std::move(backend));
        return std::make_unique<ferrolink::ModuleConnection>(
            false, std::make_unique<linkpanel::HidController>(std::move(backends)));
    };

    const std::string simulated = std::string(linkpanel::kSimulatorPathPrefix) +
                                  dir.filePath(QStringLiteral("ferrolink-sim")).toStdString();
    int error = 0;
    const auto held = linkpanel::MasterLock::take(simulated, error);
    QVERIFY(held);
    const auto inUse = connectionTo(simulated);
    QVERIFY(!inUse->waitForModule(500));
    QCOMPARE(inUse->whyNotBound(),
             QStringLiteral("the master module is in use by another program"));

    // A file where the device node should be: its lock cannot be taken at all.
    QFile notANode(dir.filePath(QStringLiteral("hidraw0")));
    QVERIFY(notANode.open(QIODevice::WriteOnly));
    const auto unlockable = connectionTo(notANode.fileName().toStdString());
    QVERIFY(!unlockable->waitForModule(500));
    QCOMPARE(unlockable->whyNotBound(),
             QStringLiteral("cannot lock the master module: %1").arg(strerror(ENODEV)));
}

} // namespace

QTEST_GUILESS_MAIN(PollRunTest)
#include "pollrun_test.moc"
