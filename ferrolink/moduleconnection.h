#pragma once

#include "hidcontroller.h"
#include "modulebinding.h"
#include "responselinering.h"
#include "stopsignals.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace ferrolink {

// The system's HID devices and a running simulator's master modules in one controller.
std::unique_ptr<linkpanel::HidController> makeHidController();

// A master module for a command: bound as the window binds it, its answers cut into the ring.
// A module that goes away is released; one that comes back is bound again. Several connections
// may share one controller, each with a module of its own.
class ModuleConnection : public QObject
{
    Q_OBJECT

public:
    // Which modules a connection may take.
    using Choice = std::function<bool(const linkpanel::HidDevice& device)>;

    // setClock: at every binding, set the module's clock and date as the window does. Takes
    // the first module found, of a controller of its own.
    explicit ModuleConnection(
        bool setClock, std::unique_ptr<linkpanel::HidController> controller = makeHidController(),
        QObject* parent = nullptr);
    // Takes the first module of controller that choice accepts and no other connection has.
    ModuleConnection(bool setClock, linkpanel::HidController& controller, Choice choice,
                     QObject* parent = nullptr);
    ~ModuleConnection() override;

    linkpanel::HidController& controller() { return m_controller; }
    linkpanel::ModuleBinding& module() { return *m_module; }
    linkpanel::ResponseLineRing& ring() { return m_ring; }

    // Serves the event loop until the module is bound, timeoutMs passed (never when it is
    // negative) or stop was asked for; true when bound. A module in use elsewhere is asked
    // again every second meanwhile.
    bool waitForModule(int timeoutMs, StopSignals* stop = nullptr);
    // Why no module is bound, for the user, and the exit code that says it.
    QString whyNotBound() const;
    int notBoundExitCode() const;
    // Looks for the module now, as a device change does.
    void search();

signals:
    void bound();
    void unplugged();
    // An input report of the module went into the ring.
    void reportReceived();

private:
    void removal(linkpanel::HidDevice* device);

    bool m_setClock;
    std::unique_ptr<linkpanel::HidController> m_ownController; // null when shared
    linkpanel::HidController& m_controller;
    Choice m_choice;
    std::unique_ptr<linkpanel::ModuleBinding> m_module; // after the controller: goes first
    linkpanel::ResponseLineRing m_ring;
    bool m_foundInUse = false;
    int m_lockError = 0; // why a module found could not be locked; 0 when none failed so
};

} // namespace ferrolink
