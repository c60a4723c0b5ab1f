#include "tform1.h"

#include "settings.h"
#include "ui_tform1.h"
#include "versionstring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStringDecoder>
#include <filesystem>

namespace pageflash {

namespace {
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 10;
constexpr int kClientWidth = 401;
constexpr int kClientHeight = 122;
constexpr int kDiscoveryIntervalMs = 100;
// The service mode's echo keeps this much of the status line before a received block.
constexpr int kEchoKeep = 40;

// The module speaks the Western European Windows code page; plain Latin-1 where the platform
// lacks it.
QString fromModuleText(const QByteArray& bytes)
{
    QStringDecoder decoder("windows-1252");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

// Labels fit themselves to their text, growing right and down from where the layout put them.
void setLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}
} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      CiaComPort1([this](int port) { return m_ports.devicePath(port); }),
      m_discovery(CiaComPort1, *this)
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
    connect(&CiaComPort1, &ComPort::OnDataAvailable, this, &TForm1::CiaComPort1DataAvailable);
    connect(&CiaComPort1, &ComPort::OnDataSent, this, &TForm1::CiaComPort1DataSent);
    connect(&CiaComPort1, &ComPort::portLost, this, &TForm1::CiaComPort1PortLost);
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
    const bool haveSettings = ini.load(kSettingsFileName);
    const std::vector<int> listed = fillPortList(readPortTable(ini));

    Settings settings;
    if (haveSettings) {
        settings = readSettings(ini);
        CiaComPort1.setPort(settings.port);
        placeWindow(settings.top, settings.left);
    } else {
        move(screen()->availableGeometry().center() - rect().center());
    }
    selectSavedPort(listed);

    m_flashing = false;
    ui->Button4->setVisible(settings.serviceMode);
    setLabelText(ui->Label4, settings.serviceMode ? QStringLiteral("Service") : QString());
    ui->StaticText1->setText(settings.serviceMode ? QStringLiteral("- - - Coder Modus - - -")
                                                  : QString());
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
    const bool readable =
        ini.load(kSettingsFileName) || !std::filesystem::exists(kSettingsFileName, error);
    writeSettings(ini, CiaComPort1.port(), y(), x());
    writePortTable(ini, m_ports.table());
    if (!readable || !ini.save(kSettingsFileName))
        QMessageBox::critical(this, QApplication::applicationName(),
                              QStringLiteral("In %1 kann nicht geschrieben werden.")
                                  .arg(QString::fromLatin1(kSettingsDisplayName)));
}

void TForm1::Button1Click()
{
    close();
}

void TForm1::Label1Click() {}

void TForm1::Label2Click()
{
    ui->StaticText1->setText(
        QStringLiteral("%1 - %2").arg(CiaComPort1.receiveCount()).arg(CiaComPort1.txBuffer()));
}

void TForm1::Button4Click() {}

void TForm1::Hilfe1Click() {}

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

void TForm1::CiaComPort1DataAvailable()
{
    repaint();
    const QByteArray block = CiaComPort1.readAll();
    if (serviceMode())
        ui->StaticText1->setText(ui->StaticText1->text().right(kEchoKeep) + fromModuleText(block));
    // During a page transfer the block is the transfer's answer.
    if (m_flashing)
        return;
    m_discovery.onReceived(
        std::string_view(block.constData(), static_cast<std::size_t>(block.size())));
}

void TForm1::CiaComPort1PortLost()
{
    m_discovery.portLost();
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
    m_flashing = flashing;
}

void TForm1::showError(const std::string& text)
{
    QMessageBox::critical(this, QApplication::applicationName(), QString::fromStdString(text));
}

// ---- Page transfer ---------------------------------------------------------------------

void TForm1::Button2Click() {}

void TForm1::CiaComPort1DataSent() {}

} // namespace pageflash
