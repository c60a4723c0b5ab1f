#include "tform1.h"

#include "hexdump.h"
#include "imagefile.h"
#include "imagemaker.h"
#include "labeltext.h"
#include "moduletext.h"
#include "pageflashversion.h"
#include "pickedfile.h"
#include "qfilewrite.h"
#include "settings.h"
#include "shutdownblock.h"
#include "tform2.h"
#include "ui_tform1.h"
#include "versionstring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <filesystem>

namespace pageflash {

using common::fromModuleText;
using common::setLabelText;

namespace {
constexpr int kVersionMajor = PAGEFLASH_VERSION_MAJOR;
constexpr int kVersionMinor = PAGEFLASH_VERSION_MINOR;
constexpr int kClientWidth = 401;
constexpr int kClientHeight = 122;
constexpr int kDiscoveryIntervalMs = 100;
// The service mode's echo keeps this much of the status line before a received block.
constexpr int kEchoKeep = 40;
// Discovery ticks from the closing of the completion message to the closing of the port.
constexpr int kTicksBeforeClose = 3;

// The file dialogs' filters. Native dialogs match the patterns case-sensitively, so each
// suffix is given in both cases.
const QString kImageFilter = QStringLiteral("Image Dateien (*.SRD *.srd)");
const QString kHexDumpFilter = QStringLiteral("Image Dump (*.hex *.HEX)");

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Tells, piece by piece, when a dump has been read up to the last line the image uses.
std::function<bool(const QByteArray& piece)> untilAllDumpLines()
{
    return [lines = std::size_t{0}](const QByteArray& piece) mutable {
        lines += static_cast<std::size_t>(piece.count('\n'));
        return lines >= kImageDataSize;
    };
}

} // namespace

TForm1::TForm1(SettingsLocation settings, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_settings(std::move(settings)),
      m_update([this](int port) { return m_ports.devicePath(port); }, *this, m_image, *this),
      CiaComPort1(m_update.port()), m_discovery(m_update.discovery()),
      m_transfer(m_update.transfer()),
      m_fileDialog([this](QFileDialog::AcceptMode mode, const QString& filter,
                          const QString& defaultSuffix) {
          return showFileDialog(mode, filter, defaultSuffix);
      })
{
    ui->setupUi(this);
    for (QLabel* label : findChildren<QLabel*>())
        if (label != ui->StaticText1)
            label->adjustSize();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    centralWidget()->setFixedSize(kClientWidth, kClientHeight);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();

    // A navy bar on white, drawn by the style from these palette roles.
    QPalette gauge = ui->Gauge1->palette();
    gauge.setColor(QPalette::Highlight, QColor(0, 0, 128));
    gauge.setColor(QPalette::HighlightedText, Qt::white);
    gauge.setColor(QPalette::Base, Qt::white);
    ui->Gauge1->setPalette(gauge);

    Timer1.setInterval(kDiscoveryIntervalMs);
    bindEvents();
    FormCreate();
    Timer1.start();
}

TForm1::~TForm1() = default;

void TForm1::bindEvents()
{
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Beenden1, &QAction::triggered, this, &TForm1::Button1Click);
    connect(ui->Imageladen1, &QAction::triggered, this, &TForm1::Label1Click);
    connect(ui->Hilfe1, &QAction::triggered, this, &TForm1::Hilfe1Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // Only what the user does is a port choice; the selection made at start is none.
    connect(ui->ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(ui->ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm1::ComboBox1Change);
    ui->Label1->installEventFilter(this);
    ui->Label2->installEventFilter(this);

    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&m_update, &ModuleUpdate::received, this, &TForm1::CiaComPort1DataAvailable);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui->Label1)
            Label1Click();
        else if (watched == ui->Label2)
            Label2Click();
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TForm1::VersionString()
{
    return QString::fromStdString(common::versionString(kVersionMajor, kVersionMinor));
}

// ---- Updater window and settings -------------------------------------------------------

void TForm1::FormCreate()
{
    setWindowTitle(windowTitle() + QLatin1Char(' ') + VersionString());

    IniFile ini;
    const std::filesystem::path settingsPath = m_settings.path.toStdU16String();
    const bool haveSettings = ini.load(settingsPath);
    const std::vector<int> listed = fillPortList(readPortTable(ini));
    std::ranges::fill(m_image.bytes(), std::uint8_t{0});

    Settings settings;
    if (haveSettings) {
        settings = readSettings(ini);
        CiaComPort1.setPort(settings.port);
        placeWindow(settings.top, settings.left);
    } else {
        move(screen()->availableGeometry().center() - rect().center());
    }
    selectSavedPort(listed);

    ui->Button4->setVisible(settings.serviceMode);
    setLabelText(ui->Label4, settings.serviceMode ? QStringLiteral("Service") : QString());
    ui->StaticText1->setText(settings.serviceMode ? QStringLiteral("- - - Coder Modus - - -")
                                                  : QString());
    if (!m_settings.unmadeFolder.isEmpty())
        ui->StaticText1->setText(
            QStringLiteral("Kann %1 nicht anlegen, Einstellungen im Arbeitsverzeichnis")
                .arg(m_settings.unmadeFolder));
    else if (m_settings.programFolderUnwritable)
        ui->StaticText1->setText(
            QStringLiteral("Programmordner schreibgeschützt, Einstellungen in %1")
                .arg(m_settings.displayName));
}

void TForm1::placeWindow(int top, int left)
{
    // A position saved on a screen that is gone would hide the window.
    const QPoint topLeft(left, top);
    if (QGuiApplication::screenAt(topLeft))
        move(topLeft);
    else
        move(screen()->availableGeometry().center() - rect().center());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // "Trennen" is the way to give up a transfer; closing the window asks first.
    if (m_transfer.flashing() && !confirmCloseWhileFlashing()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::FormClose()
{
    CiaComPort1.close();

    // Read the file anew: whatever the user changed in it while the program ran stays. A file
    // that exists but cannot be read is left alone rather than replaced.
    IniFile ini;
    std::error_code error;
    const std::filesystem::path settingsPath = m_settings.path.toStdU16String();
    const bool readable = ini.load(settingsPath) || !std::filesystem::exists(settingsPath, error);
    writeSettings(ini, CiaComPort1.port(), y(), x());
    writePortTable(ini, m_ports.table());
    if (!readable || !ini.save(settingsPath))
        QMessageBox::critical(
            this, QApplication::applicationName(),
            QStringLiteral("In %1 kann nicht geschrieben werden.").arg(m_settings.displayName));
}

bool TForm1::confirmCloseWhileFlashing()
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                    QStringLiteral("Die Übertragung läuft noch. Trotzdem beenden?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The window's own words, whether or not Qt's translations are at hand.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TForm1::Button1Click()
{
    close();
}

void TForm1::Label1Click()
{
    // The transfer reads each page from the buffer as it sends it: no other image may come in.
    if (m_transfer.flashing())
        return;
    const QString path = m_fileDialog(QFileDialog::AcceptOpen, kImageFilter, QString());
    if (path.isEmpty()) {
        ui->StaticText1->setText(QStringLiteral("Status: Datei nicht geladen!"));
        return;
    }
    const PickedFile file = readPickedFile(path, kImageReadLimit);
    const LoadResult loaded =
        LoadImage(m_image,
                  std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.constData()),
                            static_cast<std::size_t>(file.bytes.size())),
                  file.read ? FileRead::Complete : FileRead::Failed, serviceMode(), file.size);
    // The bootloader checks each page against sums formed from the buffer itself, so only an
    // image found valid may be flashed.
    ui->Button2->setEnabled(loaded.valid);
    if (!file.read) {
        showFileError(file.error);
        return;
    }
    ui->StaticText1->setText(QString::fromStdString(loaded.status));
    if (loaded.valid)
        ui->Edit1->setText(QFileInfo(path).absoluteFilePath());
    else
        ui->StaticText1->setText(QStringLiteral("Status: Fehler in der Image-Datei!"));
}

void TForm1::Label2Click()
{
    ui->StaticText1->setText(
        QStringLiteral("%1 - %2").arg(CiaComPort1.receiveCount()).arg(CiaComPort1.txBuffer()));
}

void TForm1::Button4Click()
{
    if (m_transfer.flashing())
        return;
    const QString dumpPath = m_fileDialog(QFileDialog::AcceptOpen, kHexDumpFilter, QString());
    if (dumpPath.isEmpty())
        return;
    const PickedFile dump = readPickedFile(dumpPath, kHexDumpReadLimit, untilAllDumpLines());
    if (!dump.read) {
        showFileError(dump.error);
        return;
    }
    const MakeImageResult made = MakeImage(m_image, view(dump.bytes));
    if (!made.ok()) {
        // The buffer now holds half a dump, unscrambled.
        ui->Button2->setEnabled(false);
        showFileError(QString::fromStdString(made.error));
        return;
    }
    const QString imagePath =
        m_fileDialog(QFileDialog::AcceptSave, kImageFilter, QStringLiteral("srd"));
    if (imagePath.isEmpty())
        return;
    // An image goes into a file, not into a device or FIFO of that name.
    const QFileInfo target(imagePath);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        showFileError(notARegularFile(imagePath));
        return;
    }
    // A failed write leaves the old file as it was.
    if (const QString reason = filewrite::writeFileReason(imagePath, made.imageFile);
        !reason.isEmpty())
        showFileError(reason);
}

QString TForm1::showFileDialog(QFileDialog::AcceptMode mode, const QString& filter,
                               const QString& defaultSuffix)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    // An image file of the same name is replaced without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TForm1::showFileError(const QString& message)
{
    // The action stops, the program carries on. Like every error box of the program, the
    // message ends with a full stop.
    QMessageBox::critical(this, QApplication::applicationName(),
                          message.endsWith(QLatin1Char('.')) ? message
                                                             : message + QLatin1Char('.'));
}

void TForm1::Hilfe1Click()
{
    if (m_transfer.flashing() || m_infoDialog == nullptr)
        return;
    m_infoDialog->setTitle(windowTitle());
    m_infoDialog->Timer1.start();
    m_infoDialog->exec();
    m_infoDialog->Timer1.stop();
}

// ---- Serial connection and module discovery --------------------------------------------

std::vector<int> TForm1::fillPortList(const PortTable& table)
{
    m_ports = PortDirectory(table);
    const std::vector<int> listed = m_ports.enumerate();
    for (const int number : listed) {
        ui->ComboBox1->addItem(QString::fromStdString(entryOfPort(number)));
        ui->ComboBox1->setItemData(ui->ComboBox1->count() - 1, m_ports.devicePath(number),
                                   Qt::ToolTipRole);
    }
    ui->ComboBox1->setCurrentIndex(listed.empty() ? -1 : 0);
    return listed;
}

void TForm1::selectSavedPort(const std::vector<int>& listed)
{
    const StartChoice choice = choosePortAtStart(listed, CiaComPort1.port());
    CiaComPort1.setPort(choice.port);
    ui->ComboBox1->setCurrentIndex(choice.index);
    ui->ComboBox1->setEditText(ui->ComboBox1->itemText(choice.index));
}

void TForm1::ComboBox1Change()
{
    // The selected entry, not typed text: text typed over the entry selects none.
    QComboBox* list = ui->ComboBox1;
    const QString entry = list->currentText() == list->itemText(list->currentIndex())
                              ? list->itemText(list->currentIndex())
                              : QString();
    if (const auto number = portNumberOfEntry(entry.toStdString())) {
        CiaComPort1.setPort(*number);
        ui->StaticText1->setText(QStringLiteral("Serielle Schnittstelle ausgewählt."));
    } else {
        ui->StaticText1->setText(QStringLiteral("Serielle Schnittstelle ungültig!"));
    }
}

void TForm1::Button3Click()
{
    m_discovery.connectOrDisconnect();
}

void TForm1::Timer1Timer()
{
    m_discovery.tick();
}

// Before the block goes on to the transfer or the search (m_update routes it).
void TForm1::CiaComPort1DataAvailable(const QByteArray& block)
{
    repaint();
    if (serviceMode())
        ui->StaticText1->setText(ui->StaticText1->text().right(kEchoKeep) + fromModuleText(block));
}

void TForm1::setStatusText(const std::string& text)
{
    ui->StaticText1->setText(QString::fromStdString(text));
}

bool TForm1::serviceMode() const
{
    // The service mode is kept as the visibility of the "Make Image!" button.
    return !ui->Button4->isHidden();
}

void TForm1::setDiagnosticText(const std::string& text)
{
    setLabelText(ui->Label4, QString::fromStdString(text));
}

bool TForm1::portChoiceEnabled() const
{
    return ui->ComboBox1->isEnabled();
}

void TForm1::setPortChoiceEnabled(bool enabled)
{
    ui->ComboBox1->setEnabled(enabled);
}

void TForm1::setConnectButton(const std::string& caption, const std::string& hint)
{
    ui->Button3->setText(QString::fromStdString(caption));
    ui->Button3->setToolTip(QString::fromStdString(hint));
}

bool TForm1::flashButtonEnabled() const
{
    return ui->Button2->isEnabled();
}

void TForm1::setFlashButtonVisible(bool visible)
{
    ui->Button2->setVisible(visible);
}

void TForm1::setFlashing(bool flashing)
{
    // The discovery only ever clears the flag: a new search or a closed port ends any transfer.
    if (!flashing)
        m_transfer.abandon();
}

void TForm1::showError(const std::string& text)
{
    QMessageBox::critical(this, QApplication::applicationName(), QString::fromStdString(text));
}

// ---- Page transfer ---------------------------------------------------------------------

void TForm1::Button2Click()
{
    // Every transfer needs a fresh load of the image.
    ui->Button2->setEnabled(false);
    m_transfer.start();
}

void TForm1::send(std::string_view bytes)
{
    CiaComPort1.send(bytes);
}

void TForm1::setProgress(int page)
{
    ui->Gauge1->setValue(page);
}

void TForm1::flashingChanged(bool flashing)
{
    // Nothing may change the image while its pages go out.
    ui->Imageladen1->setEnabled(!flashing);
    ui->Button4->setEnabled(!flashing);
    if (flashing)
        holdShutdownReason(*this, QStringLiteral("Die Übertragung der Firmware läuft noch."));
    else
        releaseShutdownReason(*this);
}

void TForm1::transferCompleted(const std::string& message)
{
    QMessageBox::information(this, QApplication::applicationName(),
                             QString::fromStdString(message));
    // The ticks count from the closing of the message.
    Timer1.stop();
    m_discovery.closePortAfter(kTicksBeforeClose);
    Timer1.start();
}

} // namespace pageflash
