#pragma once

#include <string>
#include <string_view>

namespace pageflash {

// The texts with which a search ends without a module, as the window shows them.
inline constexpr std::string_view kCannotOpenText = "Kann COM-Port nicht öffnen!";
inline constexpr std::string_view kModuleNotFoundText =
    "Modul nicht angeschlossen, oder falscher COM-Port!";
inline constexpr std::string_view kPortLostText =
    "Verbindung getrennt: Schnittstelle nicht mehr verfügbar";

// What the connection and the discovery need of the serial port.
class DiscoveryPort
{
public:
    virtual ~DiscoveryPort() = default;

    // True exactly while the port is open.
    virtual bool isOpen() const = 0;
    // Opens the port with the current settings. Returns true on success, false on any failure.
    virtual bool open() = 0;
    // Closes the port; does nothing when it is closed.
    virtual void close() = 0;
    // The rate of the open port, or the rate the next open uses.
    virtual int baudrate() const = 0;
    // Sets the rate; an open port changes at once.
    virtual void setBaudrate(int baudrate) = 0;
    // Queues the bytes behind those of earlier calls. Returns false when the port is closed.
    virtual bool send(std::string_view bytes) = 0;
};

// What the connection and the discovery show and read in the window. Texts are UTF-8.
class DiscoveryWindow
{
public:
    virtual ~DiscoveryWindow() = default;

    virtual void setStatusText(const std::string& text) = 0;
    virtual bool serviceMode() const = 0;
    // The service mode's diagnostic field.
    virtual void setDiagnosticText(const std::string& text) = 0;
    // The port list: enabled exactly while the port is closed.
    virtual bool portChoiceEnabled() const = 0;
    virtual void setPortChoiceEnabled(bool enabled) = 0;
    virtual void setConnectButton(const std::string& caption, const std::string& hint) = 0;
    // The flash button is enabled once an image has been loaded.
    virtual bool flashButtonEnabled() const = 0;
    virtual void setFlashButtonVisible(bool visible) = 0;
    virtual void setFlashing(bool flashing) = 0;
    // Shows an error message box with an OK button and returns once it has been closed; timer
    // ticks and received data keep being handled meanwhile.
    virtual void showError(const std::string& text) = 0;
};

// Connecting and disconnecting, and the search for the module on the open port: first a probe
// for a module already in its bootloader, then at each rate of the baud rate table the command
// that sends the application firmware into its bootloader. One tick() is one 100 ms step.
class Discovery
{
public:
    enum class State {
        Idle = 0,
        SendProbe = 10,
        AwaitProbeAnswer = 11,
        NextBaudrate = 20,
        SendPowerCommand = 30,
        SendBootloaderCommand = 31,
        AwaitBootloaderAnswer = 40,
        CloseAfterTransfer = 50,
        Found = 60,
        NotFound = 70,
    };

    // The received text keeps at most this many characters, the newest, so that a module
    // that talks without end cannot fill the memory.
    static constexpr std::size_t kMaxReceivedText = 65536;

    Discovery(DiscoveryPort& port, DiscoveryWindow& window);

    // The connect button: closes an open port, or opens a closed one and starts the search.
    void connectOrDisconnect();
    // One step of the state table.
    void tick();
    // A block received while no page transfer runs.
    void onReceived(std::string_view block);
    // The port went away while open (an adapter pulled): the window as after a disconnect.
    void portLost();
    // After a page transfer: closes the port once the given ticks have passed.
    void closePortAfter(int ticks);
    // Searches at this rate alone instead of at every rate of the table in turn (the window
    // always tries them all; 0 tries them all again).
    void setOnlyBaudrate(int baudrate) { m_onlyBaudrate = baudrate; }

    State state() const { return m_state; }
    int tickCountdown() const { return m_tickCountdown; }
    const std::string& receivedText() const { return m_receivedText; }
    // The rate at which the module last answered the search; 0 before it was found.
    int foundBaudrate() const { return m_foundBaudrate; }

private:
    void showDisconnected(const std::string& status);

    DiscoveryPort& m_port;
    DiscoveryWindow& m_window;
    State m_state = State::Idle;
    int m_tickCountdown = 0;
    int m_baudIndex = 0; // rates of kDiscoveryBaudrates not yet tried
    int m_foundBaudrate = 0;
    int m_onlyBaudrate = 0;
    bool m_probeAnswered = false;
    std::string m_receivedText;
};

} // namespace pageflash
