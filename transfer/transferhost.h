#pragma once

#include <string>
#include <string_view>

namespace pageflash {

// What the page transfer needs from the updater window and its serial port. Texts are UTF-8.
class TransferHost
{
public:
    virtual ~TransferHost() = default;

    // Queues the bytes on the open port and returns at once. The port's data-sent event must
    // reach PageTransfer::onDataSent() later through the event queue, never from inside this
    // call: the transfer finishes its reaction before it is asked for the next chunk.
    virtual void send(std::string_view bytes) = 0;

    virtual void setStatusText(const std::string& text) = 0;
    // Sets the progress gauge to the index of the last accepted page, 0 to 29.
    virtual void setProgress(int page) = 0;
    virtual bool serviceMode() const = 0;
    // The service mode's diagnostic field: the start address of the page being sent.
    virtual void setDiagnosticText(const std::string& text) = 0;

    // The flashing flag changed. While it is set, the port's received blocks belong to
    // PageTransfer::onData() and the actions that would change the image are refused.
    virtual void flashingChanged(bool flashing) = 0;

    // The last page was accepted and the flashing flag is already clear: show the message in
    // an information box and, once it is closed, let the discovery close the port three ticks
    // later.
    virtual void transferCompleted(const std::string& message) = 0;
};

} // namespace pageflash
