#pragma once

#include "hidcontroller.h"
#include "modulebinding.h"
#include "responselinering.h"

#include <QObject>
#include <memory>

namespace ferrolink {

// The system's HID devices and a running simulator's master module in one controller.
std::unique_ptr<linkpanel::HidController> makeHidController();

// The master module for a command: the system's HID devices and a running simulator's module
// in one controller, the module bound as the window binds it, its answers cut into the ring.
// A module that goes away is released; one that comes back is bound again.
class ModuleConnection : public QObject
{
    Q_OBJECT

public:
    // setClock: at every binding, set the module's clock and date as the window does.
    explicit ModuleConnection(
        bool setClock, std::unique_ptr<linkpanel::HidController> controller = makeHidController(),
        QObject* parent = nullptr);
    ~ModuleConnection() override;

    linkpanel::HidController& controller() { return *m_controller; }
    linkpanel::ModuleBinding& module() { return *m_module; }
    linkpanel::ResponseLineRing& ring() { return m_ring; }

    // Serves the event loop until the module is bound or timeoutMs passed; true when bound.
    bool waitForModule(int timeoutMs);

signals:
    void bound();
    void unplugged();
    // An input report of the module went into the ring.
    void reportReceived();

private:
    void deviceChange();
    void removal(linkpanel::HidDevice* device);

    bool m_setClock;
    std::unique_ptr<linkpanel::HidController> m_controller;
    std::unique_ptr<linkpanel::ModuleBinding> m_module; // after the controller: goes first
    linkpanel::ResponseLineRing m_ring;
};

} // namespace ferrolink
