#pragma once

#include "delayedanswers.h"
#include "mastermodule.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

class QSocketNotifier;
struct uhid_event;

namespace sim {

// Offers the master module as a kernel HID device through /dev/uhid: plugging it in creates
// the device, unplugging destroys it as pulling the cable would. The module's answers go out
// answerDelay after the request.
class UhidDevice : public QObject
{
    Q_OBJECT

public:
    UhidDevice(MasterModule& module, std::uint16_t vendorId, std::uint16_t productId,
               std::string serialNumber, std::chrono::milliseconds answerDelay,
               QObject* parent = nullptr);
    // Unplugs the module.
    ~UhidDevice() override;

    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens the uhid node at path. False with error set when that is not possible.
    bool open(const QString& path, QString& error);

    // Creates the kernel device. False with error set when the kernel refused it.
    bool plug(QString& error);
    void unplug();
    bool isPluggedIn() const { return m_pluggedIn; }

signals:
    // Each output report the kernel passed on, report id first, before the module sees it.
    void outputReportReceived(const std::vector<std::uint8_t>& report);
    // The uhid node failed; the device is gone.
    void failed(const QString& error);

private:
    void receive();
    void send(const std::vector<std::vector<std::uint8_t>>& reports);
    bool writeEvent(const uhid_event& event);

    MasterModule& m_module;
    std::uint16_t m_vendorId;
    std::uint16_t m_productId;
    std::string m_serialNumber;
    bool m_pluggedIn = false;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
    DelayedAnswers m_answers;
};

} // namespace sim
