#include "fakehidbackend.h"
#include "hidcontroller.h"
#include "masterlock.h"
#include "modulebinding.h"

#include <QTest>
#include <QUuid>
#include <sys/stat.h>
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

// A device path no other test run uses at the same time: the lock is machine-wide.
std::string uniquePath()
{
    return "fake:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Whether a process of its own can take the lock of path now.
bool anotherProcessTakes(const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(MasterLock::take(path) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

class ModuleBindingTest : public QObject
{
    Q_OBJECT

private slots:
    void aSharedModuleIsBoundByOneProgramAtATime()
    {
        const std::string path = uniquePath();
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
    }

    void aModuleOnlyThisProcessSeesTakesNoLock()
    {
        const std::string path = uniquePath();
        Program first(path, false);
        Program second(path, false);
        QCOMPARE(first.bind(), BindResult::Bound);
        QCOMPARE(second.bind(), BindResult::Bound);
    }

    void theLockHoldsAgainstOtherProcessesUntilItGoes()
    {
        const std::string path = uniquePath();
        {
            const auto lock = MasterLock::take(path);
            QVERIFY(lock);
            QVERIFY(!anotherProcessTakes(path));
            QVERIFY(!MasterLock::take(path));
        }
        QVERIFY(anotherProcessTakes(path));
        QVERIFY(MasterLock::take(path));
    }

    void aLockMadeUnderAStrictUmaskHoldsAgainstOtherUsers()
    {
        if (::geteuid() != 0)
            QSKIP("only root can be another user");
        const std::string path = uniquePath();
        // The service's umask: a lock file only its user could open would lock nobody else out.
        const mode_t umask = ::umask(077);
        const auto lock = MasterLock::take(path);
        ::umask(umask);
        QVERIFY(lock);
        const pid_t child = ::fork();
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(2);
            ::_exit(MasterLock::take(path) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 1);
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
