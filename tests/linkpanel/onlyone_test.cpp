/*
 * Checks the single-instance guard both as an object in this process and through the real program
 * started as a child. The first guard in a directory holds a lock file and serves under the
 * guard's name; a later start finds the lock taken, asks the holder to show itself and exits with
 * zero. Tests mix the two kinds of instance, so a guard made here can be the first that a child
 * meets. Where no lock can be made, the guard counts as first and gives a reason.
 */
#include "onlyone.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using linkpanel::OnlyOne;

namespace {

// Must equal the name the program itself uses, or guards made here and the child processes would
// not meet.
const QString kGuard = QStringLiteral("Only_One_Ferrolink");

// Starts the real program with its runtime directory at path (and Qt's fallback for a runtime
// directory it cannot create under tmp, when given).
std::unique_ptr<QProcess> startLinkpanel(const QString& path, const QString& tmp = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path);
    if (!tmp.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(LINKPANEL_EXECUTABLE), {});
    return process;
}

std::unique_ptr<QProcess> startLinkpanel(const QTemporaryDir& dir)
{
    return startLinkpanel(dir.path());
}

// The file under the guard's own name appears once an instance listens, so it tells when a child
// is far enough to be asked.
bool serving(const QTemporaryDir& dir)
{
    return QFile::exists(dir.filePath(kGuard));
}

} // namespace

class OnlyOneTest : public QObject
{
    Q_OBJECT

private slots:
    void secondGuardInTheSameDirectoryIsNotFirst()
    {
        QTemporaryDir dir;
        OnlyOne first(kGuard, dir.path());
        OnlyOne second(kGuard, dir.path());
        QVERIFY(first.isFirstInstance());
        QVERIFY(!second.isFirstInstance());
    }

    void secondStartAsksTheFirstToShowAndExitsZero()
    {
        QTemporaryDir dir;
        OnlyOne first(kGuard, dir.path());
        // The spy is set up before the child starts, so its request cannot slip by uncounted.
        QSignalSpy asked(&first, &OnlyOne::activationRequested);
        auto second = startLinkpanel(dir);
        // The first instance lives in this process and needs its event loop to answer. The polling
        // macro runs events while it waits; a blocking wait would not.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE(asked.count(), 1);
    }

    void programStartedTwiceKeepsTheFirstRunning()
    {
        QTemporaryDir dir;
        auto first = startLinkpanel(dir);
        // Without this wait the two children would race for the lock, and the second might win it.
        QTRY_VERIFY_WITH_TIMEOUT(serving(dir), 15000);
        auto second = startLinkpanel(dir);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15000);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        first->kill();
        first->waitForFinished();
    }

    void lockLeftByAKilledInstanceDoesNotBlockTheNextStart()
    {
        QTemporaryDir dir;
        auto crashed = startLinkpanel(dir);
        QTRY_VERIFY_WITH_TIMEOUT(serving(dir), 15000);
        // A kill leaves the program no chance to tidy up, so the lock file stays behind. The check
        // after it makes sure that the leftover this test is about is really there.
        crashed->kill();
        crashed->waitForFinished();
        QVERIFY(QFile::exists(dir.filePath(kGuard + QStringLiteral(".lock"))));

        // The lock file names a process that is gone, so the new guard takes it over and also
        // serves: a later child reaches it.
        OnlyOne next(kGuard, dir.path());
        QVERIFY(next.isFirstInstance());
        QSignalSpy asked(&next, &OnlyOne::activationRequested);
        auto later = startLinkpanel(dir);
        QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 15000);
        QCOMPARE(later->exitCode(), 0);
        QTRY_COMPARE(asked.count(), 1);
    }

    void guardWithoutAnsweringServerStillEndsTheSecondStart()
    {
        QTemporaryDir dir;
        OnlyOne first(kGuard, dir.path());
        // Removing the server's file leaves the lock held. The second guard still learns that it
        // is not first, but its request to the first finds nobody and returns false.
        QFile::remove(dir.filePath(kGuard));
        OnlyOne second(kGuard, dir.path());
        QVERIFY(!second.isFirstInstance());
        QVERIFY(!second.activateFirstInstance());
    }

    // Places where no lock can be made, even by root: no guard, but no second instance either.
    void guardThatCannotBeSetUpLetsTheProgramRunAsTheFirst_data()
    {
        // Each row pairs a directory with a part of the reason expected for it, so the cases must
        // be told apart and not just reported as a failure.
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty path") << QString() << "there is no runtime directory";
        QTest::newRow("missing directory") << "/sys/nonexistent-ferrolink-runtime"
                                           << "/sys/nonexistent-ferrolink-runtime does not exist";
        QTest::newRow("read-only place") << "/sys"
                                         << "no permission to create /sys/Only_One_Ferrolink.lock";
        QTest::newRow("not a directory") << "/dev/null"
                                         << "/dev/null is not a directory";
    }

    void guardThatCannotBeSetUpLetsTheProgramRunAsTheFirst()
    {
        QFETCH(QString, directory);
        QFETCH(QString, reason);
        OnlyOne guard(kGuard, directory);
        QVERIFY(guard.isFirstInstance());
        QVERIFY2(guard.missingGuardReason().contains(reason),
                 qPrintable(guard.missingGuardReason()));

        // The counterpart: in a usable directory the guard is first too, but with an empty reason.
        // The reason, not isFirstInstance, tells whether a guard is in place.
        QTemporaryDir dir;
        OnlyOne held(kGuard, dir.path());
        QVERIFY(held.isFirstInstance());
        QVERIFY(held.missingGuardReason().isEmpty());
    }

    void programWithoutARuntimeDirectoryRunsAndSaysWhyInOneLine()
    {
        // Qt creates a missing runtime directory, or one under the temporary directory, where
        // it can; here it can do neither.
        auto process =
            startLinkpanel(QStringLiteral("/sys/ferrolink-runtime"), QStringLiteral("/sys"));
        QVERIFY(process->waitForStarted());
        // Still running once the window is up.
        QTest::qWait(1500);
        QCOMPARE(process->state(), QProcess::Running);
        process->terminate();
        process->waitForFinished();
        // Read after the process has ended, so the error output is complete.
        const QStringList lines =
            QString::fromLocal8Bit(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        // Qt may write warnings of its own about the directory, so the count covers just the lines
        // about the guard.
        const QStringList ours = lines.filter(QStringLiteral("single-instance guard"));
        QCOMPARE(ours.size(), 1);
        QVERIFY2(ours.front().startsWith(QStringLiteral("linkpanel: ")),
                 qPrintable(lines.join('|')));
    }
};

// No window is made in this process, so an application object without a GUI is enough for the
// event loop.
QTEST_GUILESS_MAIN(OnlyOneTest)
#include "onlyone_test.moc"
