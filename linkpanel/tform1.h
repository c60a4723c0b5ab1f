#pragma once

#include "commandhistory.h"
#include "hidcontroller.h"
#include "modulebinding.h"
#include "pollinghistory.h"
#include "pollinglink.h"
#include "pollingpanels.h"
#include "pollingsequencer.h"
#include "responselinering.h"

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <string_view>

class QMenu;

namespace common {
class TForm2;
}

namespace Ui {
class TForm1;
}

namespace linkpanel {

class HistoryWindow;

// The Linkpanel main window: the "Automatik" and "Manuell" pages, the binding to the master
// module and the pump that moves the module's answer lines into the console.
class TForm1 : public QMainWindow, private polling::PollingLink, private polling::PollingPanels
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // A lambda, not &QDateTime::currentDateTime, which newer Qt overloads.
    explicit TForm1(
        HidController& hidCtl, Clock now = [] { return QDateTime::currentDateTime(); },
        QWidget* parent = nullptr);
    ~TForm1() override;

    static QString VersionString();

    // The Info dialog the "Info" menu shows.
    void setInfoDialog(common::TForm2* dialog) { m_infoDialog = dialog; }

    // Starts recording into path at launch, appending when it exists; an error box when it
    // cannot be opened. True when recording.
    bool startRecording(const QString& path);
    PollingHistory& pollingHistory() { return m_pollingHistory; }
    // The "Verlauf" window once it was opened, else null.
    HistoryWindow* historyWindow() const { return m_historyWindow; }

    // Sends one command text as a command report to the active device. False when there is
    // no active device, the text has 57 or more characters, or the write failed.
    bool SendCommand(std::string_view text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindEvents();

    void FormCreate();
    void FormShow();
    void FormClose();
    void b_ExitClick();
    void StaticText1Click();
    void Hilfe1Click();
    void Verlauf1Click();
    void Aufzeichnung1Click();
    void showRecordingState();

    bool HidCtlEnumerate(HidDevice& HidDev, int Idx);
    // The binding's word in the status line; detail says it in full, empty when the text does.
    void showModuleStatus(const QString& text, const QString& detail);
    void HidCtlDeviceChange();
    void HidCtlRemoval(HidDevice* HidDev);
    void HidDeviceData(HidDevice& HidDev, std::uint8_t ReportID, const std::uint8_t* Data,
                       std::uint16_t Size);

    void Timer1Timer();
    void wakePump();
    void appendConsoleLine(const QString& text);

    bool hasActiveDevice() const override { return m_module.isBound(); }
    void BlankSlavePanel() override;
    void BlankMasterPanel() override;
    void setInputColor(Module module, int input, InputColor color) override;
    void setChannelText(Module module, int channel, const std::string& text) override;
    void setTemperatureText(Module module, std::string_view text) override;
    void setRssi(Module module, int percent) override;
    void setSlavePowerText(std::string_view text) override;
    bool slaveOutput(int address, int output) const override;
    int masterPowerLevel() const override;
    void b_StartClick();
    void ud_SlaveAdressClick();
    void cb_SlaveDo1Exit();
    void tb_MasterPowerChange();
    void N11Click(QAction* sender);
    void PageControl1Change();
    void TabSheet2Enter();
    void enableTimer2();
    void Timer2Timer();

    void Edit1KeyUp(int key);
    // True when the key press must not reach the edit.
    bool Edit1KeyPress(const QKeyEvent* event);
    void Memo1DblClick();

    std::unique_ptr<Ui::TForm1> ui;
    QMenu* PopupMenu1 = nullptr;
    QTimer Timer1{this};
    QTimer Timer2{this};
    HidController& HidCtl;
    Clock m_now;

    ModuleBinding m_module; // every module checked out, the last one active
    ResponseLineRing m_ring;
    polling::PollingSequencer m_sequencer;
    CommandHistory m_history;
    common::TForm2* m_infoDialog = nullptr;
    PollingHistory m_pollingHistory;
    HistoryWindow* m_historyWindow = nullptr;
};

} // namespace linkpanel
