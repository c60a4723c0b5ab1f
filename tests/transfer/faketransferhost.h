#pragma once

#include "pagetransfer.h"
#include "transferhost.h"

#include <string>
#include <vector>

namespace pageflash {

// Records everything the transfer asks of its window and port. Data-sent events are not
// raised from send(): the test delivers them, as the port's event queue would.
class FakeTransferHost : public TransferHost
{
public:
    void send(std::string_view bytes) override
    {
        sends.emplace_back(bytes);
        dataSentPending = true;
    }
    void setStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void setProgress(int page) override { progress.push_back(page); }
    bool serviceMode() const override { return service; }
    void setDiagnosticText(const std::string& text) override { diagnosticTexts.push_back(text); }
    void flashingChanged(bool on) override
    {
        flashingChanges.push_back(on);
        flashing = on;
    }
    void transferCompleted(const std::string& message) override
    {
        completions.push_back(message);
        flashingAtCompletion = flashing;
    }

    // Raises the pending data-sent event, if any. Returns whether there was one.
    bool deliverDataSent(PageTransfer& transfer)
    {
        if (!dataSentPending)
            return false;
        dataSentPending = false;
        transfer.onDataSent();
        return true;
    }

    bool service = false;
    std::vector<std::string> sends;
    bool dataSentPending = false;
    std::vector<std::string> statusTexts;
    std::vector<int> progress;
    std::vector<std::string> diagnosticTexts;
    std::vector<bool> flashingChanges;
    bool flashing = false;
    std::vector<std::string> completions;
    bool flashingAtCompletion = true;
};

} // namespace pageflash
