/*
 * Runs the module search as a state machine driven by tick(). connectOrDisconnect() opens the port
 * and sets the first state; each tick then lowers the shared countdown and carries out one state.
 * onReceived() only collects: it sets the probe flag and extends the text, which the waiting
 * states examine on later ticks. The search ends in Found or NotFound, and both return to Idle.
 */
#include "discovery.h"

#include "modulewire.h"

namespace pageflash {

namespace {

constexpr int kBaudrateCount = static_cast<int>(kDiscoveryBaudrates.size());
// Ticks from the power command to the bootloader command.
constexpr int kPowerCommandPause = 5;

const std::string kSearching = "Suche Modul...";
const std::string kDisconnected = "Verbindung getrennt";
const std::string kPortLost{kPortLostText};
const std::string kConnect = "Verbinden";
const std::string kConnectHint = "Öffnet die serielle Schnittstelle.";
const std::string kDisconnect = "Trennen";
const std::string kDisconnectHint = "Schließt die serielle Schnittstelle.";
const std::string kCannotOpen{kCannotOpenText};
const std::string kNotFound{kModuleNotFoundText};
const std::string kReadyToFlash = "Zum Update bitte auf \"Flashen\" klicken! ";
const std::string kLoadImage = "Bitte Image laden! ";

// Ticks to wait for an answer: the answer's time on the wire at this rate, rounded down, and
// three ticks for the module.
int answerWait(int bits, int baudrate)
{
    // Integer division: 20 bits at 1200 baud add 0, so the result is 3 ticks for every rate in the
    // table.
    return (baudrate > 0 ? bits / baudrate : 0) + 3;
}

} // namespace

Discovery::Discovery(DiscoveryPort& port, DiscoveryWindow& window) : m_port(port), m_window(window)
{
}

void Discovery::connectOrDisconnect()
{
    // Set before the open so that the port starts at the rate the probe needs. Idle on the next
    // line stops a search still running when the button is used to disconnect.
    m_port.setBaudrate(kBootloaderBaudrate);
    m_state = State::Idle;
    if (m_port.isOpen()) {
        m_port.close();
        showDisconnected(kDisconnected);
    } else if (m_port.open()) {
        m_state = State::SendProbe;
        m_window.setPortChoiceEnabled(false);
        m_window.setConnectButton(kDisconnect, kDisconnectHint);
    } else {
        m_window.showError(kCannotOpen);
    }
}

void Discovery::tick()
{
    // Lowered before the state runs, so a wait of 3 set on one tick reaches 0 on the third tick
    // after it.
    if (m_tickCountdown > 0)
        --m_tickCountdown;

    switch (m_state) {
    case State::Idle:
        break;

    case State::SendProbe:
        // A lost port can already be closed before portLost() is called; nothing is sent
        // meanwhile.
        if (!m_port.isOpen())
            break;
        m_tickCountdown = answerWait(12, m_port.baudrate());
        m_probeAnswered = false;
        m_window.setFlashing(false);
        m_window.setStatusText(kSearching);
        m_port.send(bootloaderProbe());
        m_state = State::AwaitProbeAnswer;
        break;

    case State::AwaitProbeAnswer:
        // The time-out is tested first, so an answer counts only while ticks remain. The index is
        // the number of rates still to try: 1 for a single set rate, otherwise the whole table.
        if (m_tickCountdown <= 0) {
            m_baudIndex = m_onlyBaudrate != 0 ? 1 : kBaudrateCount;
            m_state = State::NextBaudrate;
        } else if (m_probeAnswered) {
            m_state = State::Found;
        }
        break;

    case State::NextBaudrate:
        if (m_baudIndex < 1) {
            m_state = State::NotFound;
            break;
        }
        // With 7 rates left the table index is 7 - 7 = 0, giving 9600; with 6 left it is 1, giving
        // 115200.
        m_port.setBaudrate(m_onlyBaudrate != 0 ? m_onlyBaudrate
                                               : kDiscoveryBaudrates[kBaudrateCount - m_baudIndex]);
        --m_baudIndex;
        m_state = State::SendPowerCommand;
        break;

    case State::SendPowerCommand:
        m_receivedText.clear();
        m_probeAnswered = false;
        m_port.send(powerCommand());
        m_tickCountdown = kPowerCommandPause;
        m_state = State::SendBootloaderCommand;
        break;

    case State::SendBootloaderCommand:
        if (m_tickCountdown != 0)
            break;
        // Drops what came in during the pause, so that only text received from here on is searched
        // for the answer.
        m_receivedText.clear();
        m_probeAnswered = false;
        m_window.setStatusText("prüfe " + std::to_string(m_port.baudrate()) + " Baud");
        m_port.send(bootloaderCommand());
        m_tickCountdown = answerWait(20, m_port.baudrate());
        m_state = State::AwaitBootloaderAnswer;
        break;

    case State::AwaitBootloaderAnswer: {
        // Searches the collected text rather than single blocks, so an answer split over two
        // blocks is still found. "#flh" is the start of the command itself, so its echo counts
        // too.
        const std::size_t flash = m_receivedText.find("Flash");
        if (m_window.serviceMode())
            m_window.setDiagnosticText(m_receivedText +
                                       std::to_string(flash == std::string::npos ? 0 : flash + 1));
        if (flash != std::string::npos || m_receivedText.find("#flh") != std::string::npos)
            m_state = State::Found;
        // The time-out wins over an answer found on its tick.
        if (m_tickCountdown == 0)
            m_state = State::NextBaudrate;
        break;
    }

    case State::CloseAfterTransfer:
        if (m_tickCountdown != 0)
            break;
        // The port list is disabled exactly while the port is open.
        if (!m_window.portChoiceEnabled()) {
            m_state = State::Idle;
            connectOrDisconnect();
        }
        break;

    case State::Found:
        m_state = State::Idle;
        // Must be read before the next line puts the port back to the bootloader's rate.
        m_foundBaudrate = m_port.baudrate();
        m_port.setBaudrate(kBootloaderBaudrate);
        m_window.setStatusText(m_window.flashButtonEnabled() ? kReadyToFlash : kLoadImage);
        m_window.setFlashButtonVisible(true);
        break;

    case State::NotFound:
        // Idle comes before the message because ticks go on while it is shown; a tick still in
        // NotFound would open another one.
        m_state = State::Idle;
        m_window.showError(kNotFound);
        // The port may have gone away while the message was shown.
        if (m_port.isOpen())
            connectOrDisconnect();
        break;
    }
}

void Discovery::onReceived(std::string_view block)
{
    for (const char c : block)
        if (c == 'a')
            m_probeAnswered = true;
    appendPrintable(m_receivedText, block);
    // Cuts from the front, so at 65540 characters the oldest 4 go.
    if (m_receivedText.size() > kMaxReceivedText)
        m_receivedText.erase(0, m_receivedText.size() - kMaxReceivedText);
}

void Discovery::portLost()
{
    // Leaves the port at the bootloader's rate for the next open, as a normal disconnect does.
    m_state = State::Idle;
    m_port.close();
    m_port.setBaudrate(kBootloaderBaudrate);
    showDisconnected(kPortLost);
}

void Discovery::closePortAfter(int ticks)
{
    m_tickCountdown = ticks;
    m_state = State::CloseAfterTransfer;
}

void Discovery::showDisconnected(const std::string& status)
{
    m_window.setPortChoiceEnabled(true);
    m_window.setConnectButton(kConnect, kConnectHint);
    m_window.setFlashButtonVisible(false);
    m_window.setFlashing(false);
    m_window.setStatusText(status);
}

} // namespace pageflash
