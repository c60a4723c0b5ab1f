/*
 * Keeps one master module bound for a command and feeds its input reports into the line ring.
 * Device changes and the timer in waitForModule lead to search, which tries the controller's
 * devices until one binds and then emits bound; a device's removal leads to removal, which
 * releases the module and emits unplugged. Each search also notes why modules it met could not be
 * taken, and whyNotBound and notBoundExitCode read those notes. The signals and timers need a
 * running event loop.
 */
#include "moduleconnection.h"

#include "exitcode.h"
#include "systembackends.h"
#include "systemmessage.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

namespace ferrolink {

using linkpanel::HidController;
using linkpanel::HidDevice;
using BindResult = linkpanel::ModuleBinding::BindResult;

std::unique_ptr<HidController> makeHidController()
{
    return std::make_unique<HidController>(linkpanel::systemBackends());
}

// The other constructor takes its reference to the controller before the pointer is moved into
// m_ownController. Moving the pointer leaves the controller where it is, so the reference stays
// good. The null choice accepts every module.
ModuleConnection::ModuleConnection(bool setClock, std::unique_ptr<HidController> controller,
                                   QObject* parent)
    : ModuleConnection(setClock, *controller, nullptr, parent)
{
    m_ownController = std::move(controller);
}

ModuleConnection::ModuleConnection(bool setClock, HidController& controller, Choice choice,
                                   QObject* parent)
    : QObject(parent), m_setClock(setClock), m_controller(controller), m_choice(std::move(choice)),
      m_module(std::make_unique<linkpanel::ModuleBinding>(controller))
{
    connect(&m_controller, &HidController::deviceChange, this, &ModuleConnection::search);
    // Both signals may report the same device: once the first has released the module, the second
    // finds nothing bound and returns.
    connect(&m_controller, &HidController::deviceUnplug, this, &ModuleConnection::removal);
    connect(&m_controller, &HidController::removal, this, &ModuleConnection::removal);
}

ModuleConnection::~ModuleConnection()
{
    // Before the ring goes: the reader delivers into it until the check-in.
    m_module->release();
}

bool ModuleConnection::waitForModule(int timeoutMs, StopSignals* stop)
{
    // Needed before the loop: search does nothing while a module is bound, so no bound signal
    // would come to end the wait.
    if (m_module->isBound())
        return true;
    constexpr int kSearchAgainMs = 1000;
    QEventLoop loop;
    if (timeoutMs >= 0)
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A device's arrival starts a search; a program letting go of the module does not.
    QTimer searchAgain;
    connect(&searchAgain, &QTimer::timeout, this, &ModuleConnection::search);
    // No search is made before the loop starts. Without a device change the first one comes from
    // this timer after a second, so poll's limit of 2000 ms leaves room for it.
    searchAgain.start(kSearchAgainMs);
    connect(this, &ModuleConnection::bound, &loop, &QEventLoop::quit);
    if (stop)
        connect(stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends alike for a binding, the time limit and a stop; the binding itself tells
    // which, whatever ended the wait.
    return m_module->isBound();
}

QString ModuleConnection::whyNotBound() const
{
    // A module that cannot be locked is a fault to mend; one in use is only to wait for.
    if (m_lockError != 0)
        return QStringLiteral("cannot lock the master module: %1")
            .arg(
                QString::fromLocal8Bit(linkpanel::systemMessage(static_cast<unsigned>(m_lockError)))
                    .trimmed());
    return m_foundInUse ? QStringLiteral("the master module is in use by another program")
                        : QStringLiteral("no master module found");
}

int ModuleConnection::notBoundExitCode() const
{
    // Follows the order of whyNotBound: with one module in use and another that failed to lock,
    // the text names the lock and the code is kNotFound.
    return m_lockError == 0 && m_foundInUse ? kInUse : kNotFound;
}

void ModuleConnection::search()
{
    if (m_module->isBound())
        return;
    // Cleared so that the reasons describe this search alone and not a module that has since been
    // freed or unplugged.
    m_foundInUse = false;
    m_lockError = 0;
    m_controller.enumerate([this](HidDevice& device, int index) {
        if (m_choice && !m_choice(device))
            return true;
        auto onData = [this](HidDevice&, std::uint8_t, const std::uint8_t* data,
                             std::uint16_t size) {
            m_ring.appendReport(data, size);
            emit reportReceived();
        };
        const BindResult result =
            m_setClock ? m_module->bindSettingClock(index, onData, QDateTime::currentDateTime())
                       : m_module->bindAt(index, onData);
        m_foundInUse = m_foundInUse || result == BindResult::InUse;
        if (result == BindResult::LockFailed)
            m_lockError = m_module->lockError();
        // The first module found is the one: the rest are closed again.
        return result != BindResult::Bound;
    });
    // Emitted after the enumeration has returned, so that receivers do not run in the middle of
    // it.
    if (m_module->isBound())
        emit bound();
}

void ModuleConnection::removal(HidDevice* device)
{
    // Another device going away leaves the module bound.
    if (!m_module->isBound() || device != m_module->device())
        return;
    // Released before the signal, so that receivers see no module bound and a search they start is
    // not turned away.
    m_module->release();
    emit unplugged();
}

} // namespace ferrolink
