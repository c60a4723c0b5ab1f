#include "tform1.h"

#include "circleshape.h"
#include "historywindow.h"
#include "labeltext.h"
#include "moduletext.h"
#include "outputpump.h"
#include "recordingdialogs.h"
#include "systemmessage.h"
#include "tform2.h"
#include "ui_tform1.h"
#include "versionstring.h"
#include "writeerror.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QTextBlock>
#include <algorithm>

namespace linkpanel {

using common::fromModuleText;
using common::setLabelText;
using common::toModuleText;

namespace {
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 15;
constexpr int kClientWidth = 554;
constexpr int kClientHeight = 399;
const QString kBlank = QStringLiteral(" - ");
// Marks the memo's first block as a line once one was added, so that a first empty line
// counts: an empty document and a document holding one empty line look alike otherwise.
constexpr int kLineAdded = 1;
// The console keeps the newest lines only: the module may talk for days.
constexpr int kConsoleLines = 10000;

} // namespace

TForm1::TForm1(HidController& hidCtl, Clock now, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), HidCtl(hidCtl),
      m_now(std::move(now)), m_module(hidCtl),
      m_sequencer(m_ring, *this, *this, QLocale().decimalPoint().toStdString())
{
    ui->setupUi(this);
    ui->Memo1->setMaximumBlockCount(kConsoleLines);
    for (QLabel* label : findChildren<QLabel*>())
        if (label != ui->StaticText1)
            label->adjustSize();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    centralWidget()->setFixedSize(kClientWidth, kClientHeight);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    move(screen()->availableGeometry().center() - rect().center());

    auto* refresh = new QMenu(this);
    refresh->addActions({ui->N11, ui->N21, ui->N31, ui->N5s1});
    ui->Aktualisierung1->setMenu(refresh);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(ui->Aktualisierung1);
    ui->Panel1->setContextMenuPolicy(Qt::CustomContextMenu);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    m_sequencer.setCycleObserver(&m_pollingHistory);

    Timer1.setInterval(kPumpIntervalMs);
    Timer2.setInterval(polling::PollingSequencer::kTickIntervalMs);
    bindEvents();
    FormCreate();
    Timer1.start();
    Timer2.start();
}

TForm1::~TForm1()
{
    // The controller outlives the window: a window destroyed without being closed must still
    // hand its modules back, before the ring their readers deliver to is gone.
    m_module.release();
    // It shows the history, which goes before the window's children do.
    delete m_historyWindow;
}

void TForm1::bindEvents()
{
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    connect(ui->b_Exit, &QPushButton::clicked, this, &TForm1::b_ExitClick);
    connect(ui->Beenden1, &QAction::triggered, this, &TForm1::b_ExitClick);
    connect(ui->Hilfe1, &QAction::triggered, this, &TForm1::Hilfe1Click);
    connect(ui->Verlauf1, &QAction::triggered, this, &TForm1::Verlauf1Click);
    connect(ui->Aufzeichnung1, &QAction::triggered, this, &TForm1::Aufzeichnung1Click);
    Recording& recording = m_pollingHistory.recording();
    connect(&recording, &Recording::changed, this, &TForm1::showRecordingState);
    connect(&recording, &Recording::failed, this,
            [this](const QString& fileName, const QString& error) {
                QWidget* inFront = this;
                if (m_historyWindow && m_historyWindow->isVisible())
                    inFront = m_historyWindow;
                showRecordingFailure(inFront, fileName, error);
            });
    connect(ui->b_Start, &QPushButton::clicked, this, &TForm1::b_StartClick);
    connect(ui->ud_SlaveAdress, &UpDownArrows::clicked, this, &TForm1::ud_SlaveAdressClick);
    connect(ui->cb_SlaveDo1, &QCheckBox::clicked, this, &TForm1::cb_SlaveDo1Exit);
    connect(ui->cb_SlaveDo2, &QCheckBox::clicked, this, &TForm1::cb_SlaveDo1Exit);
    connect(ui->tb_MasterPower, &QSlider::valueChanged, this, &TForm1::tb_MasterPowerChange);
    for (QAction* item : {ui->N11, ui->N21, ui->N31, ui->N5s1})
        connect(item, &QAction::triggered, this, [this, item] { N11Click(item); });
    connect(ui->Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ui->Panel1->mapToGlobal(pos)); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Only moves between this window's own controls count: activating the window again
        // after another one had the focus does not enter the page anew.
        const auto inPage = [this](QWidget* w) { return ui->TabSheet2->isAncestorOf(w); };
        if (old && now && old->window() == this && now->window() == this && !inPage(old) &&
            inPage(now))
            TabSheet2Enter();
    });
    ui->StaticText1->installEventFilter(this);
    ui->Memo1->viewport()->installEventFilter(this);
    ui->Edit1->installEventFilter(this);

    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    connect(&HidCtl, &HidController::deviceChange, this, &TForm1::HidCtlDeviceChange);
    connect(&HidCtl, &HidController::deviceUnplug, this, &TForm1::HidCtlRemoval);
    connect(&HidCtl, &HidController::removal, this, &TForm1::HidCtlRemoval);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->StaticText1 && event->type() == QEvent::MouseButtonRelease) {
        StaticText1Click();
    } else if (watched == ui->Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
    } else if (watched == ui->Edit1 && event->type() == QEvent::KeyPress) {
        if (Edit1KeyPress(static_cast<QKeyEvent*>(event)))
            return true;
    } else if (watched == ui->Edit1 && event->type() == QEvent::KeyRelease) {
        // A key held down repeats its presses; it is released once.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            Edit1KeyUp(key->key());
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TForm1::VersionString()
{
    return QString::fromStdString(common::versionString(kVersionMajor, kVersionMinor));
}

// ---- Program start and main window ----------------------------------------------------

void TForm1::FormCreate()
{
    ui->PageControl1->setCurrentIndex(1);
    m_sequencer.setSlaveAddress(1);
    m_sequencer.setAnalogReference(polling::PollingSequencer::kAnalogReference);
    BlankSlavePanel();
    BlankMasterPanel();
    setWindowTitle(windowTitle() + QLatin1Char(' ') + VersionString());
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Restoring a minimised window is not a new show.
    if (!event->spontaneous())
        FormShow();
}

void TForm1::FormShow()
{
    // The focus enters the "Manuell" page here, before the window is active and so before
    // the toolkit reports focus changes: run the page's enter handler for it now.
    ui->Edit1->setFocus();
    TabSheet2Enter();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::b_ExitClick()
{
    close();
}

void TForm1::StaticText1Click() {}

void TForm1::Hilfe1Click()
{
    if (m_infoDialog == nullptr)
        return;
    m_infoDialog->Timer1.start();
    m_infoDialog->setTitle(windowTitle());
    m_infoDialog->exec();
    m_infoDialog->Timer1.stop();
}

void TForm1::Verlauf1Click()
{
    // Made once and kept, so that it keeps its size and place while the program runs.
    if (m_historyWindow == nullptr)
        m_historyWindow = new HistoryWindow(m_pollingHistory, this);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void TForm1::Aufzeichnung1Click()
{
    Recording& recording = m_pollingHistory.recording();
    if (recording.isActive())
        recording.stop();
    else
        askAndStartRecording(this, recording);
}

void TForm1::showRecordingState()
{
    ui->Aufzeichnung1->setText(m_pollingHistory.recording().isActive()
                                   ? QStringLiteral("Aufzeichnung beenden")
                                   : QStringLiteral("Aufzeichnung starten..."));
}

bool TForm1::startRecording(const QString& path)
{
    return startRecordingAt(this, m_pollingHistory.recording(), path);
}

// ---- Module binding and command reports -----------------------------------------------

bool TForm1::SendCommand(std::string_view text)
{
    return m_module.send(text);
}

bool TForm1::HidCtlEnumerate(HidDevice&, int Idx)
{
    const ModuleBinding::BindResult result = m_module.bindSettingClock(
        Idx,
        [this](HidDevice& dev, std::uint8_t id, const std::uint8_t* data, std::uint16_t size) {
            HidDeviceData(dev, id, data, size);
        },
        m_now());
    // Set after the clock and date were written rather than before: within this one call,
    // with no event handled in between, nobody can tell the difference.
    if (result == ModuleBinding::BindResult::Bound) {
        showModuleStatus(QStringLiteral("Device gefunden"), {});
        return true;
    }
    // The module bound already is the one the window works with: the others go unmentioned.
    if (m_module.isBound())
        return true;
    if (result == ModuleBinding::BindResult::InUse)
        showModuleStatus(QStringLiteral("Device belegt"),
                         QStringLiteral("Modul wird von einem anderen Programm benutzt"));
    else if (result == ModuleBinding::BindResult::LockFailed)
        showModuleStatus(QStringLiteral("Sperre fehlgeschlagen"),
                         QStringLiteral("Modul kann nicht gesperrt werden: %1")
                             .arg(QString::fromLocal8Bit(
                                      systemMessage(static_cast<unsigned>(m_module.lockError())))
                                      .trimmed()));
    return true;
}

void TForm1::showModuleStatus(const QString& text, const QString& detail)
{
    // The status line has room for a few words only; the whole sentence is its tool tip.
    ui->StaticText1->setText(text);
    ui->StaticText1->setToolTip(detail);
}

void TForm1::HidCtlDeviceChange()
{
    ui->Memo1->clear();
    HidCtl.enumerate(
        [this](HidDevice& device, int index) { return HidCtlEnumerate(device, index); });
}

void TForm1::HidCtlRemoval(HidDevice*)
{
    if (!m_module.isBound())
        return;
    // Every module goes back, not only the active one: a pulled module that is not the active
    // one is released at once, and one still present is bound again by the device change
    // that follows (checked out here, it could never become the active device again).
    m_module.release();
    ui->StaticText1->setText(QStringLiteral("Device entfernt"));
}

void TForm1::FormClose()
{
    m_module.release();
}

// ---- Response line ring and output pump -----------------------------------------------

void TForm1::HidDeviceData(HidDevice&, std::uint8_t, const std::uint8_t* Data, std::uint16_t Size)
{
    m_ring.appendReport(Data, Size);
    wakePump();
}

void TForm1::wakePump()
{
    // Only a report and the sequencer's reply wait counter give the pump work; a command
    // written changes nothing in the ring. Started only from rest: restarting a running timer
    // would push its next tick away.
    if (!Timer1.isActive() && !pumpIdle(m_ring))
        Timer1.start();
}

void TForm1::Timer1Timer()
{
    const PumpOutput output =
        pumpTick(m_ring, m_sequencer.state() == polling::PollingSequencer::kIdle);
    // Nothing left to count down or show: sleep until a report or a request wakes the pump.
    if (pumpIdle(m_ring))
        Timer1.stop();
    switch (output.kind) {
    case PumpOutput::Kind::Nothing:
        break;
    case PumpOutput::Kind::FinishedLine:
        appendConsoleLine(fromModuleText(output.text));
        ui->Memo1->moveCursor(QTextCursor::End);
        ui->Memo1->ensureCursorVisible();
        break;
    case PumpOutput::Kind::PartialLine:
        appendConsoleLine(fromModuleText(output.text));
        break;
    }
}

void TForm1::appendConsoleLine(const QString& text)
{
    // Not appendPlainText: it drops leading empty lines and moves the view; the caret moves
    // only where the pump says so.
    QTextDocument* document = ui->Memo1->document();
    const bool hasLines = !document->isEmpty() || document->firstBlock().userState() == kLineAdded;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (hasLines)
        cursor.insertBlock();
    cursor.insertText(text);
    document->firstBlock().setUserState(kLineAdded);
}

// ---- Status panels and polling controls -----------------------------------------------

void TForm1::BlankSlavePanel()
{
    setLabelText(ui->l_SlaveAD1, kBlank);
    setLabelText(ui->l_SlaveAD2, kBlank);
    setLabelText(ui->l_SlaveAD3, kBlank);
    ui->s_SlaveDi1->setFillColor(palette().color(QPalette::Button));
    ui->s_SlaveDi2->setFillColor(palette().color(QPalette::Button));
    setLabelText(ui->l_SlaveTemp, kBlank);
    ui->g_SlaveRSSI->setValue(0);
    setLabelText(ui->l_SlavePower, kBlank);
}

void TForm1::BlankMasterPanel()
{
    setLabelText(ui->l_MasterAD1, kBlank);
    setLabelText(ui->l_MasterAD2, kBlank);
    setLabelText(ui->l_MasterAD3, kBlank);
    ui->s_MasterDi1->setFillColor(palette().color(QPalette::Button));
    ui->s_MasterDi2->setFillColor(palette().color(QPalette::Button));
    setLabelText(ui->l_MasterTemp, kBlank);
    ui->g_MasterRSSI->setValue(0);
}

void TForm1::setInputColor(Module module, int input, InputColor color)
{
    CircleShape* shape = module == Module::Master ? (input == 1 ? ui->s_MasterDi1 : ui->s_MasterDi2)
                                                  : (input == 1 ? ui->s_SlaveDi1 : ui->s_SlaveDi2);
    switch (color) {
    case InputColor::Lime:
        shape->setFillColor(QColor(0, 255, 0));
        break;
    case InputColor::Red:
        shape->setFillColor(QColor(255, 0, 0));
        break;
    case InputColor::ButtonFace:
        shape->setFillColor(palette().color(QPalette::Button));
        break;
    }
}

void TForm1::setChannelText(Module module, int channel, const std::string& text)
{
    QLabel* const master[] = {ui->l_MasterAD1, ui->l_MasterAD2, ui->l_MasterAD3};
    QLabel* const slave[] = {ui->l_SlaveAD1, ui->l_SlaveAD2, ui->l_SlaveAD3};
    QLabel* label = (module == Module::Master ? master : slave)[channel - 1];
    // The CR between millivolts and raw value breaks the label's text into two lines.
    setLabelText(label, fromModuleText(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void TForm1::setTemperatureText(Module module, std::string_view text)
{
    setLabelText(module == Module::Master ? ui->l_MasterTemp : ui->l_SlaveTemp,
                 fromModuleText(text));
}

void TForm1::setRssi(Module module, int percent)
{
    // A gauge clamps; a progress bar would ignore a value outside its range instead.
    (module == Module::Master ? ui->g_MasterRSSI : ui->g_SlaveRSSI)
        ->setValue(std::clamp(percent, 0, 100));
}

void TForm1::setSlavePowerText(std::string_view text)
{
    setLabelText(ui->l_SlavePower, fromModuleText(text));
}

// The check boxes are those of the polled slave, the only one the window writes outputs to.
bool TForm1::slaveOutput(int, int output) const
{
    return (output == 1 ? ui->cb_SlaveDo1 : ui->cb_SlaveDo2)->isChecked();
}

int TForm1::masterPowerLevel() const
{
    return ui->tb_MasterPower->value();
}

void TForm1::b_StartClick()
{
    if (m_sequencer.state() == polling::PollingSequencer::kIdle) {
        ui->b_Start->setText(QStringLiteral("Stop"));
        m_sequencer.setState(polling::PollingSequencer::kMasterCycleStart);
        m_sequencer.setSlavePolling(true);
        enableTimer2();
    } else {
        ui->b_Start->setText(QStringLiteral("Start"));
        m_sequencer.setState(polling::PollingSequencer::kIdle);
        m_sequencer.setSlavePolling(false);
        BlankMasterPanel();
        BlankSlavePanel();
    }
}

void TForm1::ud_SlaveAdressClick()
{
    const int position = ui->ud_SlaveAdress->position();
    setLabelText(ui->l_SlaveAdress, QString::number(position));
    BlankSlavePanel();
    m_sequencer.setSlaveAddress(position);
    m_sequencer.setState(polling::PollingSequencer::kSlaveCycleStart);
    m_sequencer.setSlavePolling(true);
    enableTimer2();
    ui->b_Start->setText(QStringLiteral("Stop"));
}

void TForm1::cb_SlaveDo1Exit()
{
    if (m_sequencer.state() != polling::PollingSequencer::kIdle)
        m_sequencer.setState(polling::PollingSequencer::kSlaveCycleStart);
}

void TForm1::tb_MasterPowerChange()
{
    setLabelText(ui->l_MasterPower, QString::number(ui->tb_MasterPower->value()));
    m_sequencer.setSlavePolling(true);
}

void TForm1::N11Click(QAction* sender)
{
    // The toolkit has already toggled the clicked item; its state before the click decides.
    const bool wasChecked = !sender->isChecked();
    if (!wasChecked) {
        for (QAction* item : {ui->N11, ui->N21, ui->N31, ui->N5s1})
            item->setChecked(false);
    }
    sender->setChecked(true);
    if (ui->N11->isChecked() && m_sequencer.state() == polling::PollingSequencer::kIdle)
        m_sequencer.setState(polling::PollingSequencer::kSlaveCycleStart);
}

void TForm1::PageControl1Change()
{
    m_sequencer.setState(polling::PollingSequencer::kIdle);
}

void TForm1::enableTimer2()
{
    // Enabling a running timer leaves its rhythm alone.
    if (!Timer2.isActive())
        Timer2.start();
}

void TForm1::TabSheet2Enter()
{
    Timer1.stop();
    Timer2.stop();
    ui->Memo1->clear();
    ui->Edit1->setFocus();
    BlankMasterPanel();
    BlankSlavePanel();
    ui->b_Start->setText(QStringLiteral("Start"));
    m_sequencer.setState(polling::PollingSequencer::kIdle);
    m_sequencer.setSlavePolling(false);
    m_ring.reset();
    Timer1.start();
}

void TForm1::Timer2Timer()
{
    m_sequencer.tick();
    wakePump();
}

// ---- Command line ---------------------------------------------------------------------

void TForm1::Edit1KeyUp(int key)
{
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_module.isBound() &&
        !ui->Edit1->text().isEmpty()) {
        const QString typed = ui->Edit1->text();
        const std::string text = toModuleText(typed);
        ui->StaticText1->setText(QStringLiteral("Letzte Eingabe: ") + typed);
        m_history.enter(text);
        if (m_module.write(text)) {
            // What went out: a character outside the module's code page was sent as "?".
            appendConsoleLine(fromModuleText(text));
        } else {
            const auto code = static_cast<unsigned>(m_module.lastError());
            appendConsoleLine(QString::fromLocal8Bit(writeErrorLine(code, systemMessage(code))));
        }
        ui->Edit1->clear();
    }
    if (key == Qt::Key_Up)
        ui->Edit1->setText(fromModuleText(m_history.up()));
    if (key == Qt::Key_Down) {
        if (const std::optional<std::string> text = m_history.down())
            ui->Edit1->setText(fromModuleText(*text));
    }
}

bool TForm1::Edit1KeyPress(const QKeyEvent* event)
{
    // Enter is handled on release; swallowing the press keeps the edit from acting on it.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void TForm1::Memo1DblClick()
{
    ui->Memo1->clear();
    ui->Edit1->setFocus();
}

} // namespace linkpanel
