#pragma once

#include "comport.h"
#include "discovery.h"
#include "portdirectory.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <vector>

namespace Ui {
class TForm1;
}

namespace pageflash {

// The updater window: port list, connect button, status line and progress gauge, the
// settings file and the hidden service mode; its timer drives the search for the module.
class TForm1 : public QMainWindow, private DiscoveryWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    static QString VersionString();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindEvents();

    void FormCreate();
    void FormClose();
    void Button1Click();
    void Label1Click();
    void Label2Click();
    void Button4Click();
    void Hilfe1Click();

    std::vector<int> fillPortList(const PortTable& table);
    void selectSavedPort(const std::vector<int>& listed);
    void placeWindow(int top, int left);
    void ComboBox1Change();
    void Button3Click();
    void Timer1Timer();
    void CiaComPort1DataAvailable();
    void CiaComPort1PortLost();

    void Button2Click();
    void CiaComPort1DataSent();

    void setStatusText(const std::string& text) override;
    bool serviceMode() const override;
    void setDiagnosticText(const std::string& text) override;
    bool portChoiceEnabled() const override;
    void setPortChoiceEnabled(bool enabled) override;
    void setConnectButton(const std::string& caption, const std::string& hint) override;
    bool flashButtonEnabled() const override;
    void setFlashButtonVisible(bool visible) override;
    void setFlashing(bool flashing) override;
    void showError(const std::string& text) override;

    std::unique_ptr<Ui::TForm1> ui;
    QTimer Timer1;
    PortDirectory m_ports;
    ComPort CiaComPort1;
    Discovery m_discovery;
    bool m_flashing = false; // a page transfer runs
};

} // namespace pageflash
