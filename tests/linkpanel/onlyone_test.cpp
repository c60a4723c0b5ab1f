#include "onlyone.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using linkpanel::OnlyOne;

namespace {

const QString kGuard = QStringLiteral("Only_One_Ferrolink");

// Starts the real program with its runtime directory in dir.
std::unique_ptr<QProcess> startLinkpanel(const QTemporaryDir& dir)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(LINKPANEL_EXECUTABLE), {});
    return process;
}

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
        QSignalSpy asked(&first, &OnlyOne::activationRequested);
        auto second = startLinkpanel(dir);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE(asked.count(), 1);
    }

    void programStartedTwiceKeepsTheFirstRunning()
    {
        QTemporaryDir dir;
        auto first = startLinkpanel(dir);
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
        crashed->kill();
        crashed->waitForFinished();
        QVERIFY(QFile::exists(dir.filePath(kGuard + QStringLiteral(".lock"))));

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
        QFile::remove(dir.filePath(kGuard));
        OnlyOne second(kGuard, dir.path());
        QVERIFY(!second.isFirstInstance());
        QVERIFY(!second.activateFirstInstance());
    }
};

QTEST_GUILESS_MAIN(OnlyOneTest)
#include "onlyone_test.moc"
