#pragma once

#include "hidbackend.h"

#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;

namespace sim::protocol {
class ClientReader;
}

namespace linkpanel {

// The master module of a running module simulator, reached through its local socket: listed
// while a simulator of the current user answers there, gone when it stops.
class SimulatorBackend : public HidBackend
{
    Q_OBJECT

public:
    // socketPath: where the simulator listens; by default its socket in the user's runtime
    // directory.
    explicit SimulatorBackend(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SimulatorBackend() override;

    static QString defaultSocketPath();

    const char* source() const override { return "simulator"; }
    bool devicesShared() const override { return true; }
    std::vector<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const std::string& path, int& error) override;

private:
    void probe();
    void readHello();
    void lose();

    QString m_socketPath;
    std::string m_devicePath;
    // Held open while a simulator answers, so that its end is noticed at once.
    std::unique_ptr<QLocalSocket> m_watch;
    // What m_watch has read until the hello was whole.
    std::unique_ptr<sim::protocol::ClientReader> m_watchStream;
    std::optional<HidDeviceInfo> m_device;
    // A poll rather than a QFileSystemWatcher: the socket file exists before the simulator
    // listens, and one left behind by a killed simulator does not change when it restarts.
    QTimer m_probeTimer;
};

} // namespace linkpanel
