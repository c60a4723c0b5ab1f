#pragma once

#include "discovery.h"
#include "imagebuffer.h"
#include "moduleupdate.h"
#include "portdirectory.h"
#include "settingslocation.h"
#include "transferhost.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TForm1;
}

namespace common {
class TForm2;
}

namespace pageflash {

// The updater window: port list, connect button, status line and progress gauge, the
// settings file and the hidden service mode; its timer drives the search for the module, the
// port's events drive the transfer of the loaded image.
class TForm1 : public QMainWindow, private DiscoveryWindow, private TransferHost
{
    Q_OBJECT

public:
    // Asks the user for a file to open or to save to, with a filter in Qt's syntax and, for
    // saving, the suffix to add to a name typed without one. Returns the chosen file's path,
    // or an empty string when the user cancelled.
    using FileDialog = std::function<QString(QFileDialog::AcceptMode mode, const QString& filter,
                                             const QString& defaultSuffix)>;

    // settings: where config.ini is read at start and written at every close.
    explicit TForm1(SettingsLocation settings = workingDirectorySettings(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    static QString VersionString();

    // The dialog the "Info" menu shows; without one the menu does nothing.
    void setInfoDialog(common::TForm2* dialog) { m_infoDialog = dialog; }
    // Replaces the file dialogs, which by default are QFileDialog's.
    void setFileDialog(FileDialog dialog) { m_fileDialog = std::move(dialog); }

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
    void CiaComPort1DataAvailable(const QByteArray& block);

    void Button2Click();

    QString showFileDialog(QFileDialog::AcceptMode mode, const QString& filter,
                           const QString& defaultSuffix);
    void showFileError(const QString& message);

    // Shared by the discovery and the transfer.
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

    void send(std::string_view bytes) override;
    void setProgress(int page) override;
    void flashingChanged(bool flashing) override;
    void transferCompleted(const std::string& message) override;

    // Asks whether to end a transfer that is still running; true to end it.
    bool confirmCloseWhileFlashing();

    std::unique_ptr<Ui::TForm1> ui;
    const SettingsLocation m_settings;
    QTimer Timer1;
    PortDirectory m_ports;
    ImageBuffer m_image;
    // The port (CiaComPort1), the search for the module and the page transfer.
    ModuleUpdate m_update;
    ComPort& CiaComPort1;
    Discovery& m_discovery;
    PageTransfer& m_transfer;
    common::TForm2* m_infoDialog = nullptr;
    FileDialog m_fileDialog;
};

} // namespace pageflash
