// Blocks from the serial port into the module discovery, with its ticks, the connect button,
// port losses and error boxes in between. The input is a script: a byte below 0xC0 is the
// length of the block that follows; 0xC0-0xCF: ticks (low four bits + 1); 0xD0: the connect
// button; 0xD1: the port goes away; 0xD2: a page transfer has ended; 0xD3: service mode on or
// off; 0xD4: the next open fails or succeeds; 0xD5: an image is loaded or not; 0xD6-0xDF: the
// open error box is closed; 0xE0-0xFF: the last block again, (low five bits + 1) times.
// While an error box is open only blocks, ticks and port losses arrive, as in its modal loop;
// any other operation closes it.

#include "discovery.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "modulewire.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace {

using pageflash::Discovery;

class Port : public pageflash::DiscoveryPort
{
public:
    bool opened = false;
    bool openFails = false;
    int rate = pageflash::kBootloaderBaudrate;

    bool isOpen() const override { return opened; }
    bool open() override
    {
        opened = !openFails;
        return opened;
    }
    void close() override { opened = false; }
    int baudrate() const override { return rate; }
    void setBaudrate(int baudrate) override
    {
        const auto& rates = pageflash::kDiscoveryBaudrates;
        fuzz::require(std::find(rates.begin(), rates.end(), baudrate) != rates.end(),
                      "only the table's baud rates are set");
        rate = baudrate;
    }
    bool send(std::string_view) override
    {
        fuzz::require(opened, "the discovery sends only on an open port");
        return opened;
    }
};

class Window : public pageflash::DiscoveryWindow
{
public:
    bool service = false;
    bool portChoice = true;
    std::string caption = "Verbinden";
    bool imageLoaded = false;
    std::function<void()> whileErrorShown;

    void setStatusText(const std::string&) override {}
    bool serviceMode() const override { return service; }
    void setDiagnosticText(const std::string&) override
    {
        fuzz::require(service, "diagnostics only in the service mode");
    }
    bool portChoiceEnabled() const override { return portChoice; }
    void setPortChoiceEnabled(bool enabled) override { portChoice = enabled; }
    void setConnectButton(const std::string& text, const std::string&) override { caption = text; }
    bool flashButtonEnabled() const override { return imageLoaded; }
    void setFlashButtonVisible(bool) override {}
    void setFlashing(bool flashing) override
    {
        fuzz::require(!flashing, "the discovery only ever ends a transfer");
    }
    void showError(const std::string&) override { whileErrorShown(); }
};

bool knownState(Discovery::State state)
{
    using State = Discovery::State;
    switch (state) {
    case State::Idle:
    case State::SendProbe:
    case State::AwaitProbeAnswer:
    case State::NextBaudrate:
    case State::SendPowerCommand:
    case State::SendBootloaderCommand:
    case State::AwaitBootloaderAnswer:
    case State::CloseAfterTransfer:
    case State::Found:
    case State::NotFound:
        return true;
    }
    return false;
}

// The discovery between its fake port and window, run by the script.
class Rig
{
public:
    Rig(const std::uint8_t* data, std::size_t size) : m_input(data, size)
    {
        m_window.whileErrorShown = [this] { runErrorBox(); };
    }

    void run()
    {
        while (!m_input.empty())
            step(false);
        const std::string& text = m_discovery.receivedText();
        fuzz::require(std::all_of(text.begin(), text.end(),
                                  [](char c) {
                                      const auto byte = static_cast<unsigned char>(c);
                                      return byte >= 0x20 && byte <= 0x7F;
                                  }),
                      "received text printable only");
    }

private:
    static constexpr int kMaxBoxDepth = 3;

    // Runs one operation; returns false when it closes an open error box.
    bool step(bool inErrorBox)
    {
        const std::uint8_t op = m_input.byte();
        if (op < fuzz::FuzzInput::kFirstOperation) {
            m_lastBlock = m_input.text(op);
            m_discovery.onReceived(m_lastBlock);
        } else if (op < 0xD0) {
            for (int i = 0; i <= (op & 0x0F); ++i)
                m_discovery.tick();
        } else if (op == 0xD1) {
            if (m_port.opened) {
                m_port.opened = false;
                m_discovery.portLost();
            }
        } else if (op >= 0xE0) {
            for (int i = 0; i <= (op & 0x1F); ++i)
                m_discovery.onReceived(m_lastBlock);
        } else if (inErrorBox) {
            return false;
        } else if (op == 0xD0) {
            m_discovery.connectOrDisconnect();
        } else if (op == 0xD2) {
            // Only an open port that found its module runs a transfer.
            if (m_port.opened && m_discovery.state() == Discovery::State::Idle)
                m_discovery.closePortAfter(3);
        } else if (op == 0xD3) {
            m_window.service = !m_window.service;
        } else if (op == 0xD4) {
            m_port.openFails = !m_port.openFails;
        } else if (op == 0xD5) {
            m_window.imageLoaded = !m_window.imageLoaded;
        }
        check();
        return true;
    }

    void runErrorBox()
    {
        if (m_boxDepth == kMaxBoxDepth)
            return;
        ++m_boxDepth;
        while (!m_input.empty() && step(true)) {
        }
        --m_boxDepth;
    }

    void check() const
    {
        fuzz::require(m_discovery.receivedText().size() <= Discovery::kMaxReceivedText,
                      "received text within its cap");
        fuzz::require(knownState(m_discovery.state()), "the discovery in a state it knows");
        fuzz::require(m_discovery.tickCountdown() >= 0, "tick countdown not below 0");
        fuzz::require(m_window.portChoice == !m_port.opened,
                      "port list enabled exactly while the port is closed");
        fuzz::require((m_window.caption == "Trennen") == m_port.opened,
                      "connect button says what it will do");
    }

    fuzz::FuzzInput m_input;
    Port m_port;
    Window m_window;
    Discovery m_discovery{m_port, m_window};
    std::string_view m_lastBlock;
    int m_boxDepth = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Rig(data, size).run();
    return 0;
}
