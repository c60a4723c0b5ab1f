#include "moduleconnection.h"

#include "systembackends.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

namespace ferrolink {

using linkpanel::HidController;
using linkpanel::HidDevice;

std::unique_ptr<HidController> makeHidController()
{
    return std::make_unique<HidController>(linkpanel::systemBackends());
}

ModuleConnection::ModuleConnection(bool setClock, std::unique_ptr<HidController> controller,
                                   QObject* parent)
    : QObject(parent), m_setClock(setClock), m_controller(std::move(controller))
{
    m_module = std::make_unique<linkpanel::ModuleBinding>(*m_controller);
    connect(m_controller.get(), &HidController::deviceChange, this,
            &ModuleConnection::deviceChange);
    connect(m_controller.get(), &HidController::deviceUnplug, this, &ModuleConnection::removal);
    connect(m_controller.get(), &HidController::removal, this, &ModuleConnection::removal);
}

ModuleConnection::~ModuleConnection()
{
    // Before the ring goes: the reader delivers into it until the check-in.
    m_module->release();
}

bool ModuleConnection::waitForModule(int timeoutMs)
{
    if (m_module->isBound())
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    connect(this, &ModuleConnection::bound, &loop, &QEventLoop::quit);
    loop.exec();
    return m_module->isBound();
}

void ModuleConnection::deviceChange()
{
    if (m_module->isBound())
        return;
    m_controller->enumerate([this](HidDevice&, int index) {
        auto onData = [this](HidDevice&, std::uint8_t, const std::uint8_t* data,
                             std::uint16_t size) {
            m_ring.appendReport(data, size);
            emit reportReceived();
        };
        const bool isModule =
            m_setClock ? m_module->bindSettingClock(index, onData, QDateTime::currentDateTime())
                       : m_module->bindAt(index, onData);
        // The first module found is the one: the rest are closed again.
        return !isModule;
    });
    if (m_module->isBound())
        emit bound();
}

void ModuleConnection::removal(HidDevice* device)
{
    // Another device going away leaves the module bound.
    if (!m_module->isBound() || device != m_module->device())
        return;
    m_module->release();
    emit unplugged();
}

} // namespace ferrolink
