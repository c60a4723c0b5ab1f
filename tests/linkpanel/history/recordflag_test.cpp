/*
 * Runs the built program as a child process with --help or --record and judges it from outside: by
 * exit code, standard output, process state and the bytes in the record file. The tests give the
 * child a fresh temporary directory as its runtime directory and watch it there. Children started
 * with --record keep running, so stop ends them before the directory is removed.
 */
#include "record.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The real program with its runtime directory in dir and the given arguments.
std::unique_ptr<QProcess> startLinkpanel(const QTemporaryDir& dir, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private runtime directory keeps the child from meeting an instance already running in the
    // user's own, to which it would hand over and exit.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(LINKPANEL_EXECUTABLE), arguments);
    return process;
}

// A file that cannot be opened gives an empty array, just like an empty file, so a polling
// comparison may begin before the child has created it.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void stop(QProcess& process)
{
    process.kill();
    // QVERIFY returns from this helper alone: a timeout marks the test as failed, but the calling
    // test goes on.
    QVERIFY(process.waitForFinished(15000));
}

} // namespace

class RecordFlagTest : public QObject
{
    Q_OBJECT

private slots:
    void helpNamesTheOption()
    {
        QTemporaryDir dir;
        auto process = startLinkpanel(dir, {QStringLiteral("--help")});
        QVERIFY(process->waitForFinished(15000));
        QCOMPARE(process->exitCode(), 0);
        QVERIFY(process->readAllStandardOutput().contains("--record <file>"));
    }

    void recordStartsAtLaunchAndAppendsToAFileThatExists()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nacht.csv"));
        const QByteArray earlier = ferrolink::csvHeader() + "earlier record\r\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        auto process = startLinkpanel(dir, {QStringLiteral("--record"), path});
        QVERIFY(process->waitForStarted());
        // Open for appending, and nothing lost or added before the first record.
        QTest::qWait(1500);
        QCOMPARE(process->state(), QProcess::Running);
        QCOMPARE(contents(path), earlier);
        stop(*process);

        const QString fresh = dir.filePath(QStringLiteral("neu.csv"));
        // The assignment destroys the first QProcess, which stop has already ended.
        process = startLinkpanel(dir, {QStringLiteral("--record"), fresh});
        QTRY_COMPARE_WITH_TIMEOUT(contents(fresh), ferrolink::csvHeader(), 15000);
        stop(*process);
    }

    void aFileThatCannotBeWrittenLeavesTheProgramRunning()
    {
        QTemporaryDir dir;
        auto process = startLinkpanel(
            dir, {QStringLiteral("--record"), dir.filePath(QStringLiteral("fehlt/x.csv"))});
        QVERIFY(process->waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(process->state(), QProcess::Running); // the error box waits for the user
        stop(*process);
    }
};

QTEST_MAIN(RecordFlagTest)
#include "recordflag_test.moc"
