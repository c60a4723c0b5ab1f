#include "fakehidbackend.h"
#include "hidcontroller.h"
#include "masterlock.h"
#include "modulebinding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace linkpanel;
using BindResult = ModuleBinding::BindResult;

namespace {

// One program's view of the machine: a controller over a fake backend and a binding.
struct Program
{
    FakeHidBackend* backend;
    std::unique_ptr<HidController> controller;
    std::unique_ptr<ModuleBinding> binding;

    Program(const std::string& path, bool shared)
    {
        auto fake = std::make_unique<FakeHidBackend>();
        backend = fake.get();
        backend->setShared(shared);
        backend->plug({path, kModuleVendorId, kModuleProductId, 65, 65, {}, {}, {}}, false);
        std::vector<std::unique_ptr<HidBackend>> backends;
        backends.push_back(std::move(fake));
        controller = std::make_unique<HidController>(std::move(backends));
        binding = std::make_unique<ModuleBinding>(*controller);
    }

    BindResult bind()
    {
        BindResult result = BindResult::NotModule;
        controller->enumerate([&](HidDevice&, int index) {
            result = binding->bindAt(
                index, [](HidDevice&, std::uint8_t, const std::uint8_t*, std::uint16_t) {});
            return true;
        });
        return result;
    }
};

constexpr uid_t kNobody = 65534;
// Bindings that have not returned by then hang.
constexpr unsigned kHangSeconds = 10;

// The device path of a simulated master in a private folder: its lock is a file there.
std::string simulatedMaster(const QTemporaryDir& folder)
{
    return std::string(kSimulatorPathPrefix) +
           folder.filePath(QStringLiteral("ferrolink-sim")).toStdString();
}

// A character device node in folder (the null device's numbers) that any user may open; empty
// when the machine does not let the test make one.
std::string deviceNode(const QTemporaryDir& folder)
{
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("hidraw0")));
    if (::mknod(path.constData(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
        ::chmod(path.constData(), 0666) != 0)
        return {};
    return path.toStdString();
}

// Where the programs locked a module before: a file named after its device path in the
// folder of serial ports' locks, which every user may write, or in the temporary folder.
QStringList oldLockFiles(const std::string& devicePath)
{
    const QString name = QString::fromStdString(MasterLock::name(devicePath)) + ".lock";
    return {QDir(QStringLiteral("/run/lock")).filePath(name), QDir::temp().filePath(name)};
}

// What another user can put at a path in a folder that every user may write.
enum class Planted { Fifo, Symlink, PrivateFile };

bool plant(Planted what, const QString& path)
{
    switch (what) {
    case Planted::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
    case Planted::Symlink:
        return QFile::link(QStringLiteral("/etc/passwd"), path);
    case Planted::PrivateFile: {
        // Only its owner may open it; the bindings run as another user.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) &&
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    }
    return false;
}

} // namespace

class ModuleBindingTest : public QObject
{
    Q_OBJECT

private slots:
    void aSharedModuleIsBoundByOneProgramAtATime()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string path = simulatedMaster(folder);
        Program first(path, true);
        Program second(path, true);
        QCOMPARE(first.bind(), BindResult::Bound);
        QCOMPARE(second.bind(), BindResult::InUse);
        // Refused before any report could go out: the device is not even open.
        QCOMPARE(second.backend->openConnections(path), 0);
        QVERIFY(!second.binding->isBound());

        first.binding->release();
        QCOMPARE(second.bind(), BindResult::Bound);
        QCOMPARE(first.bind(), BindResult::InUse);

        // No lock file is left behind.
        second.binding->release();
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void aModuleOnlyThisProcessSeesTakesNoLock()
    {
        const std::string path = "fake-module";
        Program first(path, false);
        Program second(path, false);
        QCOMPARE(first.bind(), BindResult::Bound);
        QCOMPARE(second.bind(), BindResult::Bound);
    }

    void whatIsPlantedAtTheOldLockPathNeitherHangsNorUnlocks_data()
    {
        QTest::addColumn<bool>("node");
        QTest::addColumn<Planted>("planted");
        for (const bool node : {true, false}) {
            const char* kind = node ? "device node" : "simulated master";
            QTest::addRow("%s, FIFO", kind) << node << Planted::Fifo;
            QTest::addRow("%s, symlink", kind) << node << Planted::Symlink;
            QTest::addRow("%s, another user's private file", kind) << node << Planted::PrivateFile;
        }
    }

    void whatIsPlantedAtTheOldLockPathNeitherHangsNorUnlocks()
    {
        QFETCH(bool, node);
        QFETCH(Planted, planted);
        const bool root = ::geteuid() == 0;
        if (planted == Planted::PrivateFile && !root)
            QSKIP("only root can act as another user");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string path = node ? deviceNode(folder) : simulatedMaster(folder);
        if (path.empty())
            QSKIP("this machine does not let the test make a device node");
        // Planted by this user, the bindings run as nobody: the folder must be nobody's then.
        if (root)
            QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), kNobody, kNobody), 0);

        QStringList plantedFiles;
        for (const QString& lockFile : oldLockFiles(path))
            if (QFileInfo(lockFile).dir().exists() && plant(planted, lockFile))
                plantedFiles << lockFile;
        QVERIFY(!plantedFiles.isEmpty());

        const pid_t child = ::fork();
        if (child == 0) {
            // The default action of SIGALRM ends a child that hangs.
            ::alarm(kHangSeconds);
            if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(10);
            Program first(path, true);
            Program second(path, true);
            if (first.bind() != BindResult::Bound)
                ::_exit(11);
            ::_exit(second.bind() == BindResult::InUse ? 0 : 12);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const QString& lockFile : plantedFiles)
            QFile::remove(lockFile);
        QVERIFY2(WIFEXITED(status), "the binding hung");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void aModuleThatCannotBeLockedIsReportedAndNotBound_data()
    {
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<int>("error");
        QTest::newRow("a file that is no device node") << false << ENODEV;
        QTest::newRow("a simulator's folder others may write") << true << EPERM;
    }

    void aModuleThatCannotBeLockedIsReportedAndNotBound()
    {
        QFETCH(bool, simulated);
        QFETCH(int, error);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::string path;
        if (simulated) {
            QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::WriteOther |
                                                             QFile::ExeOther));
            path = simulatedMaster(folder);
        } else {
            const QString file = folder.filePath(QStringLiteral("hidraw0"));
            QFile made(file);
            QVERIFY(made.open(QIODevice::WriteOnly));
            path = file.toStdString();
        }
        Program program(path, true);
        QCOMPARE(program.bind(), BindResult::LockFailed);
        QCOMPARE(program.binding->lockError(), error);
        QVERIFY(!program.binding->isBound());
        QCOMPARE(program.backend->openConnections(path), 0);
    }

    void theLockNameKeepsOnlyPlainCharacters()
    {
        QCOMPARE(MasterLock::name("/dev/hidraw3"), std::string("ferrolink-_dev_hidraw3"));
        QCOMPARE(MasterLock::name("sim:/run/user/1000/ferrolink-sim-2"),
                 std::string("ferrolink-sim__run_user_1000_ferrolink-sim-2"));
        QCOMPARE(MasterLock::name("../../etc/passwd"), std::string("ferrolink-.._.._etc_passwd"));
        QCOMPARE(MasterLock::name(std::string(500, 'x')).size(), std::size_t{10 + 200});
    }
};

QTEST_GUILESS_MAIN(ModuleBindingTest)
#include "modulebinding_test.moc"
