/*
 * Drives the updater window TForm1 as a user would, through clicks, menu actions and key presses,
 * while a pseudoterminal stands in for the serial port. Two helper classes play the module at the
 * far end of that port: BootloaderModule answers probes, FlashingBootloader also checks and keeps
 * the pages of a transfer. Each test gets a temporary working directory, usually writes a
 * config.ini there, calls start() and then compares the window's texts and controls. File dialogs
 * are replaced by a list of prepared answers, and a timer notes and closes modal boxes, so calls
 * that would block return by themselves. The simulated modules work only while the event loop
 * runs, which is why their effects are awaited with the QTRY macros.
 */
#include "pseudoterminal.h"
#include "scramble.h"
#include "settingslocation.h"
#include "tform1.h"
#include "tform2.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using pageflash::TForm1;

namespace {

// The system's text for an errno value as the error box shows it, in the current locale.
QString systemMessage(int error)
{
    // The C library words its messages by locale, so expected texts are built at run time from the
    // same source and not written out as literals.
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

// PAGEFLASH_SERVICE_CODE is a macro the build has to supply. As the value of Right in the settings
// file it switches the window to service mode.
const QString kCode = QString::number(PAGEFLASH_SERVICE_CODE);
// The first four bytes equal kMarker, so a probe also passes for a page frame marker followed by
// 0xFF. A reader can tell the two apart only by knowing which one is due.
const QByteArray kProbe("\x81\x7E\x55\xAA\xFF", 5);
const QByteArray kMarker("\x81\x7E\x55\xAA", 4);
// 15360 data bytes make exactly 30 pages of 512. With the four checksum bytes the file has 15364
// bytes, so its last offset is $3C03, the address the service mode status shows.
constexpr int kDataSize = 15360;
constexpr int kFileSize = kDataSize + 4;
constexpr int kPageSize = 512;
// Page number, two hex digits for each data byte, six checksum digits, page number again: 1 + 1024
// + 6 + 1 = 1032 bytes.
constexpr int kPageWireSize = 1 + 2 * kPageSize + 6 + 1;
const QString kLoaded = QStringLiteral("Image geladen und korrekt!");
const QString kInvalid = QStringLiteral("Status: Fehler in der Image-Datei!");
// In the "title|text" form in which the box closer notes information boxes, so it compares
// directly with m_informations.
const QString kCompleted =
    QStringLiteral("Firmware Update|Software erfolgeich übertragen. Bitte Modul neu starten!");

// An image file with varied data bytes and the matching checksum.
QByteArray validImage(quint32 seed)
{
    // The same seed gives the same image, which lets a test build an image twice or derive a
    // damaged one from it. The four checksum bytes start as zero and are filled in last.
    QByteArray bytes(kFileSize, '\0');
    quint32 sum = 0;
    for (int k = 0; k < kDataSize; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of such a generator repeat after
        // very few steps.
        bytes[k] = static_cast<char>(seed >> 16);
        // The cast matters where char is signed: without it a byte such as 0xFF would count as -1
        // and not as 255.
        sum += static_cast<quint8>(bytes[k]);
    }
    // Stores the sum with the lowest byte first: 0x00123456 becomes 56 34 12 00. The largest
    // possible sum is 15360 * 255 = 0x3BC400, so the fourth byte is zero in every image made here.
    for (int i = 0; i < 4; ++i)
        bytes[kDataSize + i] = static_cast<char>(sum >> (8 * i));
    return bytes;
}

// Sets an environment variable while it lives (a null value unsets it), then restores it.
class ScopedEnvironment
{
public:
    // The old value is read in the initialiser list, before set() overwrites it. The name is kept
    // as a pointer, so it must outlive the object; the tests pass string literals.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name))
    {
        set(value);
    }
    // A variable that was not set before was read as a null array, so set() removes it again and
    // does not leave an empty one behind.
    ~ScopedEnvironment() { set(m_old); }
    // A copy would restore the old value a second time, at the end of its own life.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const QByteArray& value)
    {
        // Null and empty differ here: null unsets the variable, while an empty value that is not
        // null sets it to the empty string.
        if (value.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }
    const char* m_name;
    QByteArray m_old;
};

// One control of the window: where the form file puts it and what it shows (null: nothing).
struct Placement
{
    const char* name;
    const char* className;
    // In coordinates of the central widget, so without the menu bar. For labels other than
    // StaticText1 only the top left corner is compared.
    QRect rect;
    // With a null pointer the text comparison is skipped, as for the combo box and the gauge.
    const char* text;
    // Compared for every control, so it must not be left out: "" demands that the control has no
    // tool tip.
    const char* toolTip;
};

// Label sizes here are not checked against the window, except for StaticText1, because a label's
// real size follows its text and font. A control added to the form is checked only once it has a
// row here.
const Placement kPlacements[] = {
    {"ComboBox1", "QComboBox", {8, 8, 65, 21}, nullptr, ""},
    {"Label1", "QLabel", {80, 8, 54, 13}, "Dateiname:", "Datei laden..."},
    {"Edit1", "QLineEdit", {136, 8, 257, 21}, "Auf 'Datei' klicken, um Image zu laden...", ""},
    {"Button4", "QPushButton", {8, 40, 73, 25}, "Make Image!", ""},
    {"Label4", "QLabel", {88, 48, 38, 13}, "", ""},
    {"Button3",
     "QPushButton",
     {168, 40, 65, 25},
     "Verbinden",
     "Öffnet die serielle Schnittstelle."},
    {"Button2", "QPushButton", {248, 40, 65, 25}, "Flashen!", "Spielt neue Software in das Modul."},
    {"Button1", "QPushButton", {328, 40, 65, 25}, "Beenden", ""},
    {"Label2", "QLabel", {8, 72, 33, 13}, "Status:", ""},
    {"StaticText1", "QLabel", {64, 72, 310, 17}, "", ""},
    {"Label3", "QLabel", {8, 96, 49, 13}, "Fortschritt:", ""},
    {"Gauge1", "QProgressBar", {64, 96, 329, 17}, nullptr, ""},
};

// Plays a module that is already in its bootloader: answers every probe with 'a'.
class BootloaderModule
{
public:
    // The pseudoterminal is held by reference and its descriptor is watched by the notifier, so it
    // must outlive this object. Tests declare it first, which makes it the last to be destroyed.
    explicit BootloaderModule(PseudoTerminal& pty)
        : m_pty(pty), m_notifier(pty.masterFd(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            // Bytes are collected across calls because one probe may arrive in several pieces.
            m_received += m_pty.readAvailable();
            if (m_received.contains(kProbe)) {
                // Drops everything read so far, so the same probe is not answered twice. Bytes
                // that do not contain a probe simply stay in the buffer until one turns up.
                m_received.clear();
                m_pty.write("a");
            }
        });
    }
    // Call this before closing the master side, so that the notifier does not go on watching a
    // closed descriptor.
    void stop() { m_notifier.setEnabled(false); }

private:
    PseudoTerminal& m_pty;
    QSocketNotifier m_notifier;
    QByteArray m_received;
};

// Plays a module in its bootloader: answers the probe and every page frame marker with 'a',
// and every page with 'O' when its page numbers, hex text and checksum digits are right and
// with 'c' otherwise. Keeps the pages it accepted; anything else it reads is stray.
class FlashingBootloader
{
public:
    // One read may hold several messages or only part of one. take() is therefore repeated until
    // it reports that it cannot go on, and the rest waits for the next read.
    explicit FlashingBootloader(PseudoTerminal& pty)
        : m_pty(pty), m_notifier(pty.masterFd(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            m_received += m_pty.readAvailable();
            while (take()) {
            }
        });
    }

    // Called on each page frame marker, before it is answered, and on each page, before the
    // verdict, so that the test can look at the window meanwhile.
    std::function<void()> onMarker = [] {};
    // Both hooks start as empty functions and not as unset ones, because calling an unset
    // std::function throws.
    std::function<void()> onPage = [] {};
    // When false, the marker is counted but not answered, so the sender is held before its first
    // page. A test can release it later by writing the "a" itself.
    bool acknowledgeMarkers = true;

    // The next bytes are a new discovery's probe.
    void expectProbe() { m_expect = Expect::Probe; }

    // Counts the marker of the page being sent too, so that page has the number markers - 1. It is
    // not reset by expectProbe(), so one object serves one transfer.
    int markers = 0;
    QByteArray accepted; // the data of the accepted pages, in order
    // One character for each page in order of arrival, 'O' or 'c'; 30 times 'O' is a transfer
    // without a refused page.
    QByteArray verdicts;
    // Has to be empty at the end of a test that wants to prove nothing unexpected was sent.
    QByteArray stray;

private:
    // Starts at Probe, then alternates between Marker and Page. Only expectProbe() leads back to
    // Probe.
    enum class Expect { Probe, Marker, Page };

    // Handles at most one message from the front of the buffer. True means one was taken and
    // another may follow; false means more bytes are needed or the buffer was thrown out as stray,
    // and ends the caller's loop.
    bool take()
    {
        switch (m_expect) {
        case Expect::Probe:
            if (m_received.size() < kProbe.size())
                return false;
            // The probe must stand at the very front; bytes ahead of it make the whole buffer
            // stray.
            if (!m_received.startsWith(kProbe))
                return strayBytes();
            m_received.remove(0, kProbe.size());
            m_pty.write("a");
            m_expect = Expect::Marker;
            return true;
        // A new probe arriving in this state would be mistaken for a marker, with its 0xFF left
        // over as the first byte of the page. That is why a test calls expectProbe() before it
        // connects again.
        case Expect::Marker:
            if (m_received.size() < kMarker.size())
                return false;
            if (!m_received.startsWith(kMarker))
                return strayBytes();
            m_received.remove(0, kMarker.size());
            // Counted before the hook runs, so the hook and the later page check both see the
            // number that includes this marker.
            ++markers;
            onMarker();
            if (acknowledgeMarkers)
                m_pty.write("a");
            // Moves on even when the answer was withheld, so that a page sent after a test's own
            // "a" is read as a page.
            m_expect = Expect::Page;
            return true;
        case Expect::Page:
            // A page is judged only when all 1032 bytes are there; a shorter remainder stays in
            // the buffer.
            if (m_received.size() < kPageWireSize)
                return false;
            const QByteArray page = m_received.left(kPageWireSize);
            m_received.remove(0, kPageWireSize);
            // Runs before the verdict goes out, so the window still shows the state in which it
            // sent this page.
            onPage();
            const char verdict = pageIsRight(page) ? 'O' : 'c';
            // Skips the page number and turns the 1024 hex digits back into 512 bytes, still
            // scrambled as in the image file.
            if (verdict == 'O')
                accepted += QByteArray::fromHex(page.mid(1, 2 * kPageSize));
            verdicts += verdict;
            m_pty.write(QByteArray(1, verdict));
            // The next page needs a marker of its own, whether this one was accepted or refused.
            m_expect = Expect::Marker;
            return true;
        }
        // Each case above returns by itself, so control gets here only for a value outside the
        // enumeration.
        return false;
    }

    bool strayBytes()
    {
        // Takes the whole buffer, as there is no telling where a valid message would begin, and
        // leaves the expected state unchanged. The false it returns is passed on by take() and
        // stops the loop.
        stray += m_received;
        m_received.clear();
        return false;
    }

    bool pageIsRight(const QByteArray& page) const
    {
        // The number is sent as a raw byte, 0 to 29, not as a digit.
        const char number = static_cast<char>(markers - 1);
        const QByteArray hex = page.mid(1, 2 * kPageSize);
        quint32 sum = 0;
        // The data travels scrambled but the checksum is taken over the descrambled bytes, so each
        // one is converted before it is added.
        for (const char b : QByteArray::fromHex(hex))
            sum += pageflash::descramble(static_cast<std::uint8_t>(b));
        QByteArray digits;
        // The three low bytes of the sum follow, lowest first, each scrambled on its own and
        // written as two uppercase hex digits. A page of 512 plain 0xFF bytes sums to 0x01FE00, so
        // 00, FE and 01 are scrambled in that order. No page sum can need more than these three
        // bytes.
        for (int i = 0; i < 3; ++i)
            digits += QByteArray(1, static_cast<char>(pageflash::scramble(
                                        static_cast<std::uint8_t>(sum >> (8 * i)))))
                          .toHex()
                          .toUpper();
        // The page number has to match at both ends. Comparing the text with its uppercase form
        // refuses lowercase digits, which the hex decoder would accept.
        return page.front() == number && page.back() == number && hex == hex.toUpper() &&
               page.mid(1 + 2 * kPageSize, 6) == digits;
    }

    PseudoTerminal& m_pty;
    QSocketNotifier m_notifier;
    QByteArray m_received;
    Expect m_expect = Expect::Probe;
};

} // namespace

// The updater window on the offscreen platform, run in a working directory of its own.
class TForm1Test : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and init() and cleanup() around every test
    // function and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void captionClientAreaAndControls();
    void tabVisitsTheControlsInLayoutOrder();
    void menuHoldsDateiAndInfo();
    void gaugeShowsPercentNavyOnWhite();
    void startsCentredWithoutSettingsFile();
    // Qt Test pairs a function ending in _data with the one of the same name without it, and runs
    // the latter once for each row. Renaming one of the two breaks the pair.
    void serviceModeFromSettingsFile_data();
    void serviceModeFromSettingsFile();
    void closeWritesPortAndPositionAndKeepsTheRest();
    void writeFailureAtCloseShowsTheErrorAndCloses_data();
    void writeFailureAtCloseShowsTheErrorAndCloses();
    void badSettingsFilesNeverStopTheStart_data();
    void badSettingsFilesNeverStopTheStart();
    void portsFromTwelveUpCanBeChosen();
    void typedTextIsNoPortChoice();
    void connectFindsModuleInBootloaderAndDisconnects();
    void busyPortCannotBeOpened();
    void statusLabelClickShowsReceiveCount();
    void pulledAdapterResetsTheWindow();
    void serviceModeEchoesReceivedBytes();
    void loadImage_data();
    void loadImage();
    void dialogsMatchBothCasesOfTheSuffix();
    void makeImage_data();
    void makeImage();
    void fullTransferThroughTheWindow();
    void nothingChangesTheImageWhileFlashing();
    void infoShowsTheCaption();
    void closingWhileFlashingAsks_data();
    void closingWhileFlashingAsks();
    void userSettingsLiveInTheConfigurationFolder_data();
    void userSettingsLiveInTheConfigurationFolder();
    void unmadeConfigurationFolderFallsBackToTheWorkingDirectory();
    void aProgramFolderThatTakesNoFilesLeavesTheSettingsToTheUser_data();
    void aProgramFolderThatTakesNoFilesLeavesTheSettingsToTheUser();

private:
    // Has to run before start(), since the settings are in place only for a window created
    // afterwards.
    void writeSettings(const QByteArray& text);
    QByteArray settingsText() const;
    // Creates and shows the window; the settings file must be in place first.
    TForm1& start(pageflash::SettingsLocation settings = pageflash::workingDirectorySettings());
    // Finds a control by the object name the form gave it. The result is null when the name or the
    // type does not fit, and most callers use it without a check.
    template <typename T> T* child(const char* name)
    {
        return m_form->findChild<T*>(QLatin1String(name));
    }
    QString status() { return child<QLabel>("StaticText1")->text(); }
    QString writeFile(const QString& name, const QByteArray& bytes);
    // A file of the kind a loadImage row names, made in the test folder; its path.
    QString pickedFile(const QString& kind, const QByteArray& contents);
    // The file dialogs answer with these paths in turn, an empty one for a cancel.
    void answerFileDialogs(const QStringList& paths);
    QAction* action(const char* name) { return m_form->findChild<QAction*>(QLatin1String(name)); }
    QPushButton* flashButton() { return child<QPushButton>("Button2"); }
    // Loads the image file through the menu and connects to the module.
    void loadAndConnect(const QString& imagePath, FlashingBootloader& module);

    // Replaced for every test and row, so no settings file carries over to the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldDir;
    std::unique_ptr<TForm1> m_form;
    // The form gets only a plain pointer to this dialog, so the dialog must live at least as long
    // as the form. cleanup() resets the form first for this reason.
    std::unique_ptr<common::TForm2> m_info;
    QTimer m_boxCloser;
    QStringList m_boxes;        // "title|text" of every error box closed
    QStringList m_informations; // "title|text" of every information box closed
    QStringList m_questions;    // "title|text|yes button|no button" of every question answered
    // Set it before the action that raises the question: the box is answered inside that very
    // call. init() puts it back to No.
    QMessageBox::StandardButton m_answer = QMessageBox::No; // what questions are answered
    // Restarted at each information box, just before its button is pressed; the full transfer test
    // measures the closing of the port against it.
    QElapsedTimer m_sinceInformation;
    QStringList m_infoTitles; // the title label of every Info dialog shown
    // Whether the Info dialog's Timer1 was active while the dialog was open, one entry for each
    // time it was shown.
    QList<bool> m_infoTimerRan;
    // Taken from the front one by one. Once the list is empty, each further dialog counts as
    // cancelled.
    QStringList m_answers;        // what the file dialogs answer next
    QStringList m_dialogRequests; // "open|filter|suffix" or "save|filter|suffix"
};

void TForm1Test::initTestCase()
{
    // The same text is the title with which the expected box strings in this test begin.
    QApplication::setApplicationName(QStringLiteral("Firmware Update"));
    // Message boxes and the Info dialog are modal: note them and press OK, as a user would.
    m_boxCloser.setInterval(10);
    // A modal box runs an event loop of its own inside the call that opened it. The timer keeps
    // firing there, and its click is what lets that call return. A tick that finds neither a
    // message box nor the Info dialog does nothing.
    connect(&m_boxCloser, &QTimer::timeout, this, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Everything is noted before the click, so the lists are complete by the time the
            // opening call returns to the test.
            const QString seen = box->windowTitle() + QLatin1Char('|') + box->text();
            if (box->icon() == QMessageBox::Information) {
                m_informations << seen;
                m_sinceInformation.start();
            } else if (box->icon() == QMessageBox::Question) {
                // The button texts are part of the record because a question has to offer its
                // answers in German, whatever the standard buttons say.
                m_questions << seen + QLatin1Char('|') + box->button(QMessageBox::Yes)->text() +
                                   QLatin1Char('|') + box->button(QMessageBox::No)->text();
                box->button(m_answer)->click();
                // A question has no OK button, so it must not reach the click below.
                return;
            } else {
                // A box that is neither an information nor a question has to be an error box;
                // another icon fails the test.
                QCOMPARE(box->icon(), QMessageBox::Critical);
                m_boxes << seen;
            }
            box->button(QMessageBox::Ok)->click();
        } else if (auto* info = qobject_cast<common::TForm2*>(modal)) {
            m_infoTitles << info->findChild<QLabel*>(QStringLiteral("Label1"))->text();
            // Read while the dialog is still open, since the timer is expected to have stopped
            // once it is closed.
            m_infoTimerRan << info->Timer1.isActive();
            info->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        }
    });
    m_boxCloser.start();
}

void TForm1Test::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldDir = QDir::currentPath();
    // The default settings are read from config.ini in the current directory, so the change has to
    // come before any window is created.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // One object runs all tests, so what the last one recorded or set would otherwise leak into
    // the next.
    m_boxes.clear();
    m_informations.clear();
    m_questions.clear();
    m_answer = QMessageBox::No;
    m_infoTitles.clear();
    m_infoTimerRan.clear();
    m_answers.clear();
    m_dialogRequests.clear();
}

void TForm1Test::cleanup()
{
    // Closing writes the settings relative to the current directory. It therefore has to happen
    // while the temporary directory is still current, or a config.ini would land where the tests
    // were started.
    if (m_form && m_form->isVisible())
        m_form->close();
    // Destroys the window even if it refused to close, and does so before the dialog it points to
    // goes away.
    m_form.reset();
    m_info.reset();
    // Leaves the temporary directory before the next line deletes it.
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

void TForm1Test::writeSettings(const QByteArray& text)
{
    QFile file(m_dir->filePath(QStringLiteral("config.ini")));
    // A failed check in a helper records the failure but returns only from the helper, so the
    // calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray TForm1Test::settingsText() const
{
    // Uses the full path and so does not depend on the current directory. A missing file gives an
    // empty array, the same as an empty file.
    QFile file(m_dir->filePath(QStringLiteral("config.ini")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TForm1& TForm1Test::start(pageflash::SettingsLocation settings)
{
    m_form = std::make_unique<TForm1>(std::move(settings));
    m_info = std::make_unique<common::TForm2>();
    m_form->setInfoDialog(m_info.get());
    // Stands in for the real file dialogs: it records what was asked and returns the next prepared
    // path at once.
    m_form->setFileDialog(
        [this](QFileDialog::AcceptMode mode, const QString& filter, const QString& defaultSuffix) {
            // The values go in with a single arg() call, so a percent sign in a filter cannot be
            // taken for a placeholder.
            m_dialogRequests << QStringLiteral("%1|%2|%3")
                                    .arg(mode == QFileDialog::AcceptOpen ? "open" : "save", filter,
                                         defaultSuffix);
            return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        });
    m_form->show();
    // The result is kept only to wait for the window; whether it was exposed is left for the
    // tests' own checks to show.
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(m_form.get());
    return *m_form;
}

void TForm1Test::captionClientAreaAndControls()
{
    TForm1& form = start();
    QCOMPARE(form.windowTitle(), QStringLiteral("Firmware Update V1.10"));
    QCOMPARE(form.centralWidget()->size(), QSize(401, 122));
    // The height of the menu bar depends on font and style, so it is read from the window and not
    // fixed; only the area below it has a set size.
    QCOMPARE(form.size(), QSize(401, form.menuWidget()->height() + 122));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(form.font().pointSize(), 8);
    // The font object repeats the family that was asked for, while QFontInfo tells which one is
    // really used. This check therefore needs Liberation Sans installed.
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Liberation Sans"));

    for (const Placement& p : kPlacements) {
        // Searched as a plain QWidget, so a missing control and one of the wrong class fail with
        // different messages.
        QWidget* control = form.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(control, p.name);
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()),
                 QString::fromLatin1(p.className));
        // Rectangles are relative to the parent, so they can be compared with the table only if
        // the parent is the central widget.
        QCOMPARE(control->parentWidget(), form.centralWidget());
        QCOMPARE(control->toolTip(), QString::fromUtf8(p.toolTip));
        if (p.text)
            QCOMPARE(control->property("text").toString(), QString::fromUtf8(p.text));
        if (auto* label = qobject_cast<QLabel*>(control);
            label && label->objectName() != "StaticText1") {
            // Labels sit where the layout puts them and fit their text.
            QCOMPARE(label->pos(), p.rect.topLeft());
            QCOMPARE(label->size(), label->sizeHint());
        } else {
            QCOMPARE(control->geometry(), p.rect);
        }
    }
    QVERIFY(!child<QLineEdit>("Edit1")->isEnabled());
    QVERIFY(child<QLineEdit>("Edit1")->isReadOnly());
    QVERIFY(child<QComboBox>("ComboBox1")->isEditable());
    // isHidden() asks about the control itself, not about whether its window is on screen. Without
    // service mode and without a module found, both buttons have to be hidden explicitly.
    QVERIFY(child<QPushButton>("Button2")->isHidden());
    QVERIFY(!child<QPushButton>("Button2")->isEnabled());
    QVERIFY(child<QPushButton>("Button4")->isHidden());
    QVERIFY(!child<QPushButton>("Button3")->isHidden());
}

void TForm1Test::tabVisitsTheControlsInLayoutOrder()
{
    TForm1& form = start();
    // The status line takes no focus and so has no place in the order.
    const QStringList layoutOrder = {"ComboBox1", "Button1", "Edit1",
                                     "Button2",   "Button3", "Button4"};
    // The focus chain is a ring that also runs through the menu, labels and inner parts of the
    // controls. The walk keeps just the six named ones and ends when it is back at ComboBox1.
    QStringList chain;
    QWidget* widget = child<QWidget>("ComboBox1");
    do {
        if (layoutOrder.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != child<QWidget>("ComboBox1"));
    QCOMPARE(chain, layoutOrder);

    // Of these only the enabled, shown ones take the focus.
    form.activateWindow();
    // Key events reach a focus widget only in an active window, so this has to succeed before the
    // first Tab.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    child<QWidget>("ComboBox1")->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // Edit1 is disabled and Button2 and Button4 are hidden, so Tab skips them. Three presses lead
    // through Button1 and Button3 and back to the start.
    for (int presses = 0; presses < 3; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Button1", "Button3", "ComboBox1"}));
}

void TForm1Test::menuHoldsDateiAndInfo()
{
    TForm1& form = start();
    const QList<QAction*> bar = form.menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QMenu* datei = bar.at(0)->menu();
    QVERIFY(datei);
    QCOMPARE(datei->title(), QStringLiteral("Datei"));
    const QList<QAction*> items = datei->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0)->text(), QStringLiteral("Image laden..."));
    QVERIFY(items.at(1)->isSeparator());
    QCOMPARE(items.at(2)->text(), QStringLiteral("Beenden"));
    // Info is an action directly in the menu bar and opens no menu, so a single click triggers it.
    QCOMPARE(bar.at(1)->text(), QStringLiteral("Info"));
    QVERIFY(!bar.at(1)->menu());

    // No transfer is running, so the window closes without asking.
    items.at(2)->trigger();
    QVERIFY(!form.isVisible());
}

void TForm1Test::gaugeShowsPercentNavyOnWhite()
{
    start();
    QProgressBar* gauge = child<QProgressBar>("Gauge1");
    QCOMPARE(gauge->minimum(), 0);
    // The value is the number of a page, 0 to 29, so the last page and not a count of 30 stands
    // for 100 percent.
    QCOMPARE(gauge->maximum(), 29);
    QCOMPARE(gauge->value(), 0);
    QCOMPARE(gauge->orientation(), Qt::Horizontal);
    QVERIFY(gauge->isTextVisible());
    QCOMPARE(gauge->text(), QStringLiteral("0%"));
    gauge->setValue(29);
    QCOMPARE(gauge->text(), QStringLiteral("100%"));
    QCOMPARE(gauge->palette().color(QPalette::Highlight), QColor(0, 0, 128));
    QCOMPARE(gauge->palette().color(QPalette::Base), QColor(Qt::white));
    // The bar is drawn in navy on white: the right end of a full and of an empty gauge.
    const auto rightEnd = [gauge] {
        // Draws the widget into an image, so the test sees the colours as painted and not just
        // those set in the palette.
        const QImage picture = gauge->grab().toImage();
        return picture.pixelColor(picture.width() - 4, picture.height() / 2);
    };
    // Taken while the gauge still holds 29 from above; setting it to 0 first would sample the
    // empty bar.
    const QColor full = rightEnd();
    // The style shades the bar a little; it stays a pure dark blue.
    QCOMPARE(full.red(), 0);
    QCOMPARE(full.green(), 0);
    // Allows 112 to 160 around the 128 of navy, enough for the style's shading but not for another
    // blue.
    QVERIFY2(full.blue() >= 0x70 && full.blue() <= 0xA0, qPrintable(full.name()));
    gauge->setValue(0);
    QCOMPARE(rightEnd(), QColor(Qt::white));
}

void TForm1Test::startsCentredWithoutSettingsFile()
{
    TForm1& form = start();
    const QRect available = form.screen()->availableGeometry();
    // Both centres are rounded to whole pixels. On a screen area 800 wide, a window of 401 gives
    // 399 - 200 = 199 as its left edge.
    QCOMPARE(form.pos(), available.center() - form.rect().center());
    QCOMPARE(status(), QString());
    QCOMPARE(child<QLabel>("Label4")->text(), QString());
}

void TForm1Test::serviceModeFromSettingsFile_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("service");
    QTest::newRow("only Right, the code")
        << QByteArray("[Fenster]\nRight=" + kCode.toLatin1() + "\n") << true;
    // The dollar sign marks a hexadecimal number, so this is the same value as in the row before,
    // written another way.
    QTest::newRow("the code in hexadecimal")
        << QByteArray("[Fenster]\nRight=$" + QByteArray::number(PAGEFLASH_SERVICE_CODE, 16) + "\n")
        << true;
    // One more than the code, to show that the value must match exactly and that the presence of
    // Right is not enough.
    QTest::newRow("another number")
        << QByteArray("[Fenster]\nRight=" + QByteArray::number(PAGEFLASH_SERVICE_CODE + 1) + "\n")
        << false;
    QTest::newRow("no Right") << QByteArray("[Fenster]\nTop=0\n") << false;
}

void TForm1Test::serviceModeFromSettingsFile()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, service);
    writeSettings(settings);
    TForm1& form = start();
    // Button4, Label4 and the status line all depend on the same mode, so they have to change
    // together.
    QCOMPARE(child<QPushButton>("Button4")->isVisible(), service);
    QCOMPARE(child<QLabel>("Label4")->text(), service ? QStringLiteral("Service") : QString());
    QCOMPARE(status(), service ? QStringLiteral("- - - Coder Modus - - -") : QString());
    // The file exists: the window opens at its Top and Left, 0 when missing.
    QCOMPARE(form.pos(), QPoint(0, 0));
    QVERIFY(m_boxes.isEmpty());
}

void TForm1Test::closeWritesPortAndPositionAndKeepsTheRest()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // Holds a comment, an unknown key and values the window does not change itself, all of which
    // have to survive the rewriting in their places.
    const QByteArray before = "; Werkstatt: nicht anfassen\n"
                              "[Fenster]\n"
                              "Top=40\n"
                              "Right=12\n"
                              "Left=50\n"
                              "Farbe=blau\n"
                              "\n"
                              "[Anschluesse]\n"
                              "COM12=" +
                              pty.slavePath().toLocal8Bit() +
                              "\n"
                              "[Schnittstelle]\n"
                              "Port=12\n";
    writeSettings(before);
    TForm1& form = start();
    // Left is the x coordinate and Top the y coordinate, in the opposite order to the file.
    QCOMPARE(form.pos(), QPoint(50, 40));
    QCOMPARE(child<QComboBox>("ComboBox1")->currentText(), QStringLiteral("COM12"));
    // The list shows only the port name; the device path behind it is kept as the entry's tool
    // tip.
    QCOMPARE(child<QComboBox>("ComboBox1")
                 ->itemData(child<QComboBox>("ComboBox1")->currentIndex(), Qt::ToolTipRole),
             QVariant(pty.slavePath()));

    form.move(70, 60);
    form.close();
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(m_questions.isEmpty()); // nothing runs: closing asks nothing
    const QByteArray after = settingsText();
    // Only Top and Left differ from the text written before. The check stops after the COM12 line
    // and the next one looks at the end, so what stands between them is left open.
    QVERIFY2(after.startsWith("; Werkstatt: nicht anfassen\n"
                              "[Fenster]\n"
                              "Top=60\n"
                              "Right=12\n"
                              "Left=70\n"
                              "Farbe=blau\n"
                              "\n"
                              "[Anschluesse]\n"
                              "COM12=" +
                              pty.slavePath().toLocal8Bit() + "\n"),
             after.constData());
    QVERIFY2(after.endsWith("[Schnittstelle]\nPort=12\n"), after.constData());
}

void TForm1Test::writeFailureAtCloseShowsTheErrorAndCloses_data()
{
    QTest::addColumn<bool>("readOnly"); // else a directory stands where the file should be
    // Root may write into a read-only directory, so the directory's mode cannot make it fail.
    QTest::newRow("directory in the way") << false;
    QTest::newRow("file marked read-only") << true;
}

void TForm1Test::writeFailureAtCloseShowsTheErrorAndCloses()
{
    QFETCH(bool, readOnly);
    const QString path = m_dir->filePath(QStringLiteral("config.ini"));
    const QByteArray original = "; von Hand\n[Fenster]\nFarbe=blau\n";
    if (readOnly) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();
        // Done after the file is closed, when its contents are complete.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config.ini")));
    }
    TForm1& form = start();
    // A directory in place of the file counts as no settings file, so the window is centred. The
    // read-only file can still be read, so the centred position is not expected there.
    if (!readOnly)
        QCOMPARE(form.pos(), form.screen()->availableGeometry().center() - form.rect().center());
    form.close();
    // The box is closed by the timer inside close(), so its text is already in the list here.
    QCOMPARE(m_boxes, QStringList{QStringLiteral(
                          "Firmware Update|In ./config.ini kann nicht geschrieben werden.")});
    QVERIFY(!form.isVisible());
    if (readOnly) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The failed attempt must not have truncated or changed what stood in the file.
        QCOMPARE(file.readAll(), original);
    } else {
        QVERIFY(QFileInfo(path).isDir());
    }
}

void TForm1Test::badSettingsFilesNeverStopTheStart_data()
{
    QTest::addColumn<QByteArray>("settings");
    QByteArray junk;
    // 7919 is odd, so i * 7919 modulo 256 runs through every byte value, each 16 times in 4096
    // bytes. The junk thus includes zero bytes, line ends and bytes above 127.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    QTest::newRow("binary junk") << junk;
    // Top does not fit even 64 bits, Left is a large negative hexadecimal number and Port is the
    // largest 32-bit signed value.
    QTest::newRow("huge values") << QByteArray(
        "[Fenster]\nTop=99999999999999999999\nLeft=-$7FFFFFFF\n"
        "[Schnittstelle]\nPort=2147483647\n");
    // These fit an int but lie on no screen, so they test the placing of the window and not the
    // reading of numbers.
    QTest::newRow("off every screen") << QByteArray("[Fenster]\nTop=2000000000\nLeft=2000000000\n");
    QTest::newRow("duplicate keys and sections")
        << QByteArray("[Fenster]\nTop=1\nTop=2\n[Fenster]\nLeft=3\n[Anschluesse]\nCOM1=/dev/null\n"
                      "COM1=/dev/zero\nCOM300=x\n");
    QTest::newRow("only a comment") << QByteArray("; nichts\n");
    // The file is still created, with nothing in it, which is not the same as having no file.
    QTest::newRow("empty") << QByteArray();
}

void TForm1Test::badSettingsFilesNeverStopTheStart()
{
    QFETCH(QByteArray, settings);
    writeSettings(settings);
    TForm1& form = start();
    // screenAt() gives null for a point on no screen, so the window's corner has to have been
    // brought back into view.
    QVERIFY(QGuiApplication::screenAt(form.pos()));
    QVERIFY(m_boxes.isEmpty());
    form.close();
    // The check after this one compares just the first line. For the empty row no line end is
    // found, -1 + 1 gives a length of 0, and the comparison holds trivially.
    QVERIFY(m_boxes.isEmpty());
    // Whatever the file held is still there.
    QVERIFY(settingsText().startsWith(settings.left(settings.indexOf('\n') + 1)));
}

void TForm1Test::portsFromTwelveUpCanBeChosen()
{
    PseudoTerminal three;
    PseudoTerminal twelve;
    QVERIFY(three.isValid() && twelve.isValid());
    writeSettings("[Anschluesse]\nCOM3=" + three.slavePath().toLocal8Bit() +
                  "\nCOM12=" + twelve.slavePath().toLocal8Bit() + "\n[Schnittstelle]\nPort=3\n");
    start();
    QComboBox* list = child<QComboBox>("ComboBox1");
    QCOMPARE(list->currentText(), QStringLiteral("COM3"));
    const int index = list->findText(QStringLiteral("COM12"));
    QVERIFY(index >= 0);
    list->setCurrentIndex(index);
    // Setting the index from code does not emit activated(), which Qt reserves for a choice by the
    // user, so the test emits it itself.
    emit list->activated(index);
    QCOMPARE(status(), QStringLiteral("Serielle Schnittstelle ausgewählt."));

    // Connecting now opens port 12: the probe arrives there.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    // Reading from the port that was chosen proves more than the status text: the new number is
    // really used for opening.
    QCOMPARE(twelve.readExactly(5), kProbe);
    QCOMPARE(three.readAvailable(), QByteArray());
}

void TForm1Test::typedTextIsNoPortChoice()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    writeSettings("[Anschluesse]\nCOM3=" + pty.slavePath().toLocal8Bit() +
                  "\n[Schnittstelle]\nPort=3\n");
    start();
    QLineEdit* edit = child<QComboBox>("ComboBox1")->lineEdit();
    edit->selectAll();
    // Typing changes the text of the editable list without choosing an entry, which must be
    // reported and must not change the port.
    QTest::keyClicks(edit, QStringLiteral("COM9"));
    QCOMPARE(status(), QStringLiteral("Serielle Schnittstelle ungültig!"));
    // The port number stayed: connecting opens port 3.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(pty.readExactly(5), kProbe);
}

void TForm1Test::connectFindsModuleInBootloaderAndDisconnects()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // Declared after the pseudoterminal it refers to, so it is destroyed first.
    BootloaderModule module(pty);
    writeSettings("[Anschluesse]\nCOM5=" + pty.slavePath().toLocal8Bit() +
                  "\n[Schnittstelle]\nPort=5\n");
    start();
    QPushButton* connectButton = child<QPushButton>("Button3");
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(connectButton->text(), QStringLiteral("Trennen"));
    QCOMPARE(connectButton->toolTip(), QStringLiteral("Schließt die serielle Schnittstelle."));
    // The port must not be changed while it is open, so the list is locked until the connection
    // ends.
    QVERIFY(!child<QComboBox>("ComboBox1")->isEnabled());
    // The macro runs the event loop, without which neither the window's probe nor the module's
    // answer would move.
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! "));
    // Finding the module shows the button, but only a loaded image enables it; here there is none.
    QVERIFY(child<QPushButton>("Button2")->isVisible());
    QVERIFY(!child<QPushButton>("Button2")->isEnabled());
    QCOMPARE(pty.baudrate(), 115200);

    QTest::mouseClick(connectButton, Qt::LeftButton);
    // Compared at once and not awaited: disconnecting takes full effect within the click.
    QCOMPARE(status(), QStringLiteral("Verbindung getrennt"));
    QCOMPARE(connectButton->text(), QStringLiteral("Verbinden"));
    QCOMPARE(connectButton->toolTip(), QStringLiteral("Öffnet die serielle Schnittstelle."));
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
    QVERIFY(child<QPushButton>("Button2")->isHidden());
    QVERIFY(m_boxes.isEmpty());
}

void TForm1Test::busyPortCannotBeOpened()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const QString path = pty.slavePath();
    // Maps every port number to the same device, so port 1 here and COM2 in the window mean one
    // pseudoterminal.
    pageflash::ComPort other([path](int) { return path; });
    other.setPort(1);
    // Stays open until the test ends, which keeps the device busy for the window.
    QVERIFY(other.open());
    writeSettings("[Anschluesse]\nCOM2=" + path.toLocal8Bit() + "\n[Schnittstelle]\nPort=2\n");
    start();
    QCOMPARE(child<QComboBox>("ComboBox1")->currentText(), QStringLiteral("COM2"));
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(m_boxes, QStringList{QStringLiteral("Firmware Update|Kann COM-Port nicht öffnen!")});
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
    // Gives a search that had wrongly started time to show itself, by a status text or by bytes on
    // the line.
    QTest::qWait(300);
    QCOMPARE(status(), QString());
    QCOMPARE(pty.readAvailable(), QByteArray());
}

void TForm1Test::statusLabelClickShowsReceiveCount()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    BootloaderModule module(pty);
    writeSettings("[Anschluesse]\nCOM1=" + pty.slavePath().toLocal8Bit() +
                  "\n[Schnittstelle]\nPort=1\n");
    start();
    QLabel* label = child<QLabel>("Label2");
    QTest::mouseClick(label, Qt::LeftButton);
    // The first number is shown as 0 before connecting, and again after the module was found: its
    // answer must not remain in the count.
    QCOMPARE(status(), QStringLiteral("0 - 8192"));

    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! "));
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("0 - 8192"));
}

void TForm1Test::pulledAdapterResetsTheWindow()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    BootloaderModule module(pty);
    writeSettings("[Anschluesse]\nCOM1=" + pty.slavePath().toLocal8Bit() +
                  "\n[Schnittstelle]\nPort=1\n");
    start();
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! "));
    // The notifier has to be off before the descriptor it watches is closed on the next line.
    module.stop();
    pty.closeMaster();
    // The loss is noticed by the window itself and not through a click, so the text is awaited.
    QTRY_COMPARE(status(),
                 QStringLiteral("Verbindung getrennt: Schnittstelle nicht mehr verfügbar"));
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
    QVERIFY(child<QPushButton>("Button2")->isHidden());
    QVERIFY(m_boxes.isEmpty());
}

void TForm1Test::serviceModeEchoesReceivedBytes()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    BootloaderModule module(pty);
    writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n[Anschluesse]\nCOM1=" +
                  pty.slavePath().toLocal8Bit() + "\n[Schnittstelle]\nPort=1\n");
    start();
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! "));
    // The byte 0xE4 is "ä" in Latin-1, so received bytes are shown by that encoding. The hyphen
    // ends the escape, as it is no hex digit.
    pty.write("\xE4-Echo");
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! ä-Echo"));
    const QString long60(60, QLatin1Char('x'));
    pty.write(long60.toLatin1());
    // New bytes are appended to at most the last 40 characters of the old text. The old text has
    // 25 characters here, so all of it stays and the result is 85 long.
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! ä-Echo").right(40) + long60);
}

QString TForm1Test::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // The check macros return without a value and so cannot be used in a function that returns a
    // string; a file that cannot be written ends the run instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TForm1Test::answerFileDialogs(const QStringList& paths)
{
    // Replaces whatever answers are left from before and does not add to them.
    m_answers = paths;
}

void TForm1Test::loadAndConnect(const QString& imagePath, FlashingBootloader& module)
{
    // After an earlier transfer the module waits for a marker, which the start of a probe would
    // match, so the expected state is set before connecting.
    module.expectProbe();
    answerFileDialogs({imagePath});
    action("Imageladen1")->trigger();
    // Loaded, but only a module that has been found can be flashed.
    QVERIFY(flashButton()->isEnabled());
    // Enabled follows from the image and visible from the module. The two are independent, and
    // flashing needs both.
    QVERIFY(flashButton()->isHidden());
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE(status(), QStringLiteral("Zum Update bitte auf \"Flashen\" klicken! "));
    QVERIFY(flashButton()->isVisible());
    QVERIFY(flashButton()->isEnabled());
}

void TForm1Test::loadImage_data()
{
    QTest::addColumn<QString>("kind"); // "file", "cancel", or a path that cannot be read
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("service");
    // Null and empty differ here: a null string means the status of the first load must still
    // stand.
    QTest::addColumn<QString>("expectedStatus"); // null: as after the first load
    QTest::addColumn<bool>("newPath");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("box");

    const QString file = QStringLiteral("file");
    const QString unchanged;
    QByteArray changed = validImage(1);
    // Flipping the lowest bit changes the data sum by one, so the stored checksum no longer fits
    // while the size stays right.
    changed[100] = static_cast<char>(changed[100] ^ 1);
    QByteArray random(1 << 20, '\0');
    // The factor is a 64-bit number because k * 7919 reaches about 8.3 billion, more than an int
    // can hold.
    for (int k = 0; k < random.size(); ++k)
        random[k] = static_cast<char>((k * 7919LL + k / 3) % 251);

    QTest::newRow("another valid image")
        << file << validImage(2) << false << kLoaded << true << true << QString();
    QTest::newRow("one data byte changed")
        << file << changed << false << kInvalid << false << false << QString();
    // The byte cut off is the highest of the checksum and is zero, so only the length can reveal
    // the damage.
    QTest::newRow("one byte short")
        << file << validImage(1).chopped(1) << false << kInvalid << false << false << QString();
    // The added zero does not change any sum, so only the size check can refuse this file.
    QTest::newRow("one byte long, sums agree") << file << validImage(1) + QByteArray(1, '\0')
                                               << false << kInvalid << false << false << QString();
    QTest::newRow("empty") << file << QByteArray() << false << kInvalid << false << false
                           << QString();
    QTest::newRow("a megabyte of other bytes")
        << file << random << false << kInvalid << false << false << QString();
    // Zero data sums to zero and so agrees with the four zero checksum bytes; a blank image of the
    // right size counts as valid.
    QTest::newRow("service mode, zero sum")
        << file << QByteArray(kFileSize, '\0') << true
        << QStringLiteral("Programm geladen bis $3C03 Prüfsumme: 000000 000000") << true << true
        << QString();
    QTest::newRow("service mode, invalid")
        << file << changed << true << kInvalid << false << false << QString();
    // Cancelling changes the status line but keeps the earlier path and image, so flashing stays
    // enabled, unlike after a failed load.
    QTest::newRow("cancelled") << QStringLiteral("cancel") << QByteArray() << false
                               << QStringLiteral("Status: Datei nicht geladen!") << false << true
                               << QString();
    QTest::newRow("missing file") << QStringLiteral("missing.srd") << QByteArray() << false
                                  << unchanged << false << false << systemMessage(ENOENT);
    // Whatever the dialog lets the user pick ends in the usual texts or an error box at once:
    // nothing is read past what an image needs, and only regular files are read at all.
    const QString notAFile = QStringLiteral("'%1' ist keine gewöhnliche Datei.");
    QTest::newRow("a folder") << QStringLiteral(".") << QByteArray() << false << unchanged << false
                              << false << notAFile;
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QByteArray() << false << unchanged
                               << false << false << notAFile;
    // Opening such a FIFO for reading would normally block until a writer comes, so it has to be
    // recognised before the open can hang the window.
    QTest::newRow("a FIFO nobody writes to") << QStringLiteral("fifo") << QByteArray() << false
                                             << unchanged << false << false << notAFile;
    QTest::newRow("sparse 4 GiB file") << QStringLiteral("sparse") << QByteArray() << false
                                       << kInvalid << false << false << QString();
    QTest::newRow("link loop") << QStringLiteral("loop") << QByteArray() << false << unchanged
                               << false << false << systemMessage(ELOOP);
    // Root reads the file all the same, which is as good an ending.
    if (geteuid() == 0)
        QTest::newRow("no read permission") << QStringLiteral("unreadable") << validImage(2)
                                            << false << kLoaded << true << true << QString();
    else
        QTest::newRow("no read permission")
            << QStringLiteral("unreadable") << validImage(2) << false << unchanged << false << false
            << systemMessage(EACCES);
    // This opens like a regular file, but reading at its start fails because no memory is mapped
    // at address 0. It reaches the error path for reads, which the other rows do not.
    QTest::newRow("read fails after the open")
        << QStringLiteral("/proc/self/mem") << QByteArray() << false << unchanged << false << false
        << systemMessage(EIO);
}

void TForm1Test::loadImage()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(bool, service);
    QFETCH(QString, expectedStatus);
    QFETCH(bool, newPath);
    QFETCH(bool, flash);
    QFETCH(QString, box);
    if (service)
        writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n");
    start();
    // A valid image is loaded first in every row, so the second load has a path, a status and an
    // enabled button to keep or to lose.
    const QString first = writeFile(QStringLiteral("first.srd"), validImage(1));
    answerFileDialogs({first});
    action("Imageladen1")->trigger();
    QCOMPARE(child<QLineEdit>("Edit1")->text(), first);
    QVERIFY(flashButton()->isEnabled());
    const QString firstStatus = status();

    const QString second = pickedFile(kind, contents);
    answerFileDialogs({second});
    // A click on "Dateiname:" does what the menu item does.
    QTest::mouseClick(child<QLabel>("Label1"), Qt::LeftButton);

    QCOMPARE(m_dialogRequests.size(), 2);
    // The label must open the same dialog as the menu item, with the same mode, filter and suffix.
    QCOMPARE(m_dialogRequests.at(1), m_dialogRequests.at(0));
    QCOMPARE(status(), expectedStatus.isNull() ? firstStatus : expectedStatus);
    QCOMPARE(child<QLineEdit>("Edit1")->text(), newPath ? second : first);
    QCOMPARE(flashButton()->isEnabled(), flash);
    // Only some expected texts have a place for the path, and it is known only now, so it is
    // filled in here. The others are compared as they stand.
    QCOMPARE(m_boxes, box.isEmpty() ? QStringList()
                      : box.contains(QLatin1String("%1"))
                          ? QStringList{"Firmware Update|" + box.arg(second)}
                          : QStringList{"Firmware Update|" + box});
}

QString TForm1Test::pickedFile(const QString& kind, const QByteArray& contents)
{
    const QDir dir(m_dir->path());
    // The upper-case suffix makes sure that loading does not depend on how the suffix is written.
    if (kind == "file")
        return writeFile(QStringLiteral("second.SRD"), contents);
    if (kind == "cancel")
        return QString();
    // An absolute kind such as "/dev/zero" comes back unchanged, and "missing.srd" gets a path but
    // no file.
    const QString path = dir.absoluteFilePath(kind);
    if (kind == "sparse") {
        QFile file(path);
        // Extending the file allocates no data, so 4 GiB cost next to no disk space. The shift is
        // done in 64 bits, as the size does not fit 32.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64{4} << 30))
            qFatal("cannot make %s", qPrintable(path));
    } else if (kind == "fifo") {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("cannot make %s", qPrintable(path));
    } else if (kind == "loop") {
        // A symbolic link that points to itself, so following it never reaches a file.
        if (!QFile::link(path, path))
            qFatal("cannot make %s", qPrintable(path));
    } else if (kind == "unreadable") {
        writeFile(kind, contents);
        QFile(path).setPermissions({});
    }
    return path;
}

void TForm1Test::dialogsMatchBothCasesOfTheSuffix()
{
    // Native dialogs match a filter's patterns case-sensitively.
    writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n");
    start();
    // No answer is prepared yet, so this dialog counts as cancelled; only its filter matters.
    action("Imageladen1")->trigger();
    // One answer for two dialogs: the dump is opened, and the save dialog that follows finds the
    // list empty and is cancelled.
    answerFileDialogs({writeFile(QStringLiteral("dump.hex"), "0\n")});
    QTest::mouseClick(child<QPushButton>("Button4"), Qt::LeftButton);
    QCOMPARE(m_dialogRequests.size(), 3); // image, dump, image to save
    // Two names for each request in order, so request k is tested with entries 2k and 2k + 1.
    const QStringList names{"image.srd", "IMAGE.SRD", "dump.hex",
                            "DUMP.HEX",  "image.srd", "IMAGE.SRD"};
    for (int k = 0; k < 3; ++k) {
        const QString filter = m_dialogRequests.at(k).section(QLatin1Char('|'), 1, 1);
        // Cuts the patterns out of the brackets: "Image Dump (*.hex *.HEX)" becomes "*.hex *.HEX".
        const QString patterns = filter.section(QLatin1Char('('), 1).chopped(1);
        for (const QString& name : names.mid(2 * k, 2)) {
            // A name needs to match just one of the filter's patterns, as in a real dialog.
            bool matched = false;
            for (const QString& pattern : patterns.split(QLatin1Char(' ')))
                matched = matched || QRegularExpression(
                                         QRegularExpression::wildcardToRegularExpression(pattern))
                                         .match(name)
                                         .hasMatch();
            QVERIFY2(matched, qPrintable(filter + " does not match " + name));
        }
    }
}

void TForm1Test::makeImage_data()
{
    // "file", "cancel", "missing", or "sparse": the dump followed by zeros up to 4 GiB
    QTest::addColumn<QString>("dumpKind");
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QString>("saveKind"); // "file", "cancel", "folder" or "fifo"
    QTest::addColumn<bool>("loadedBefore");
    QTest::addColumn<bool>("saveAsked");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("box");

    const QString file = QStringLiteral("file");
    // Three lines for three bytes: 0, an empty line and ff. The empty line counts as FF, as the
    // comparison of the finished image shows, and the carriage returns do not disturb the reading.
    QTest::newRow("built and saved") << file << QByteArray("0\r\n\r\nff\r\n") << file << false
                                     << true << true << false << QString();
    QTest::newRow("built over a loaded image, kept enabled")
        << file << QByteArray("0\n") << file << true << true << true << true << QString();
    // The blank before the digits makes the number invalid. An image loaded before is then no
    // longer offered for flashing, whereas a cancel or a missing dump leaves it so.
    QTest::newRow("conversion error")
        << file << QByteArray("0\n 1A\n") << file << true << false << false << false
        << QStringLiteral("'$ 1A' ist kein gültiger Integerwert.");
    QTest::newRow("open cancelled") << QStringLiteral("cancel") << QByteArray() << file << true
                                    << false << false << true << QString();
    // The conversion has already been done when the save dialog is cancelled, and the button keeps
    // its state all the same.
    QTest::newRow("save cancelled") << file << QByteArray("0\n") << QStringLiteral("cancel") << true
                                    << true << false << true << QString();
    QTest::newRow("dump missing") << QStringLiteral("missing") << QByteArray() << file << true
                                  << false << false << true << systemMessage(ENOENT);
    QTest::newRow("save into a folder name")
        << file << QByteArray("0\n") << QStringLiteral("folder") << true << true << false << true
        << systemMessage(EISDIR);
    // Only the lines used are read, and no line further than the longest a number can be.
    QByteArray allLines;
    // One line for each data byte, so the image is complete before the zeros that follow are
    // reached.
    for (int k = 0; k < kDataSize; ++k)
        allLines += "0\n";
    QTest::newRow("all lines, then 4 GiB of zeros") << QStringLiteral("sparse") << allLines << file
                                                    << true << true << true << true << QString();
    // The file has no line end at all. The message shows the first 255 characters and then dots,
    // which proves that the line was not read to its end.
    QTest::newRow("4 GiB of zeros")
        << QStringLiteral("sparse") << QByteArray() << file << true << false << false << false
        << QStringLiteral("'$") + QString(255, QChar(0)) +
               QStringLiteral("...' ist kein gültiger Integerwert.");
    QTest::newRow("save onto a FIFO")
        << file << QByteArray("0\n") << QStringLiteral("fifo") << true << true << false << true
        << QStringLiteral("'%1' ist keine gewöhnliche Datei.");
    QTest::newRow("dump is /dev/zero")
        << QStringLiteral("/dev/zero") << QByteArray() << file << true << false << false << true
        << QStringLiteral("'/dev/zero' ist keine gewöhnliche Datei.");
}

void TForm1Test::makeImage()
{
    QFETCH(QString, dumpKind);
    QFETCH(QByteArray, dump);
    QFETCH(QString, saveKind);
    QFETCH(bool, loadedBefore);
    QFETCH(bool, saveAsked);
    QFETCH(bool, written);
    QFETCH(bool, flash);
    QFETCH(QString, box);
    writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n");
    start();
    if (loadedBefore) {
        answerFileDialogs({writeFile(QStringLiteral("loaded.srd"), validImage(1))});
        action("Imageladen1")->trigger();
        QVERIFY(flashButton()->isEnabled());
        // Forgets the request of the preparing load, so that the list compared below holds only
        // those of the image maker.
        m_dialogRequests.clear();
    }
    const QString statusBefore = status();
    const QString imagePath = m_dir->filePath(QStringLiteral("image.srd"));
    // The folder, like the FIFO made below, exists in every row, whether or not it is the chosen
    // target.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.srd")));
    QString dumpPath = dumpKind == "file" || dumpKind == "sparse"
                           ? writeFile(QStringLiteral("dump.hex"), dump)
                       : dumpKind == "cancel"  ? QString()
                       : dumpKind == "missing" ? m_dir->filePath(QStringLiteral("none.hex"))
                                               : dumpKind;
    // Lengthens the dump already written, so its lines come first and zero bytes fill the rest.
    if (dumpKind == "sparse")
        QVERIFY(QFile(dumpPath).resize(qint64{4} << 30));
    const QString savePath = saveKind == "file"     ? imagePath
                             : saveKind == "cancel" ? QString()
                             : saveKind == "fifo"   ? m_dir->filePath(QStringLiteral("fifo.srd"))
                                                    : m_dir->filePath(QStringLiteral("folder.srd"));
    QVERIFY(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo.srd"))).constData(),
                     0600) == 0);
    // With a cancelled or unusable dump the second answer is never asked for and simply stays in
    // the list.
    answerFileDialogs({dumpPath, savePath});
    QTest::mouseClick(child<QPushButton>("Button4"), Qt::LeftButton);

    QStringList requests{QStringLiteral("open|Image Dump (*.hex *.HEX)|")};
    if (saveAsked)
        requests << QStringLiteral("save|Image Dateien (*.SRD *.srd)|srd");
    QCOMPARE(m_dialogRequests, requests);
    QCOMPARE(QFile::exists(imagePath), written);
    QCOMPARE(flashButton()->isEnabled(), flash);
    QCOMPARE(m_boxes, box.isEmpty() ? QStringList()
                      : box.contains(QLatin1String("%1"))
                          ? QStringList{"Firmware Update|" + box.arg(savePath)}
                          : QStringList{"Firmware Update|" + box});
    // The FIFO must still be one: saving may not replace it with a regular file of the same name.
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("fifo.srd"))).isFile() == false);
    // The image maker shows no status of its own.
    QCOMPARE(status(), statusBefore);
    QCOMPARE(child<QLineEdit>("Edit1")->text(),
             loadedBefore ? m_dir->filePath(QStringLiteral("loaded.srd"))
                          : QStringLiteral("Auf 'Datei' klicken, um Image zu laden..."));
    if (!written)
        return;

    QFile file(imagePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    QCOMPARE(image.size(), kFileSize);
    // Only one row starts without a loaded image, and the bytes set below belong to its dump. Over
    // a loaded image the rest of the buffer would not be zero.
    if (!loadedBefore) {
        // The dump's bytes, the zeros of the fresh buffer after them, all scrambled.
        QByteArray plain(kDataSize, '\0');
        // Byte 0 is the dump's 0, byte 1 its empty line and byte 2 its ff.
        plain[1] = plain[2] = static_cast<char>(0xFF);
        for (int k = 0; k < kDataSize; ++k)
            QCOMPARE(static_cast<quint8>(image[k]),
                     pageflash::scramble(static_cast<std::uint8_t>(plain[k])));
    }
    // What the image maker wrote loads as a valid image.
    answerFileDialogs({imagePath});
    // Closes the circle through the window's own load, which checks size and checksum again and so
    // confirms that the saved sum fits.
    action("Imageladen1")->trigger();
    QVERIFY2(status().startsWith(QStringLiteral("Programm geladen bis $3C03 Prüfsumme: ")),
             qPrintable(status()));
    QCOMPARE(child<QLineEdit>("Edit1")->text(), imagePath);
    QVERIFY(flashButton()->isEnabled());
}

void TForm1Test::fullTransferThroughTheWindow()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    FlashingBootloader module(pty);
    writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n[Anschluesse]\nCOM1=" +
                  pty.slavePath().toLocal8Bit() + "\n[Schnittstelle]\nPort=1\n");
    start();
    const QByteArray image = validImage(7);
    loadAndConnect(writeFile(QStringLiteral("firmware.srd"), image), module);

    QProgressBar* gauge = child<QProgressBar>("Gauge1");
    QList<int> gaugeAtMarkers;
    QStringList addresses;
    bool refusedThroughout = true;
    // Collects values and leaves the checks for later, because a failed check macro inside the
    // lambda would return from the lambda only and not from the test.
    module.onMarker = [&] {
        gaugeAtMarkers << gauge->value();
        refusedThroughout = refusedThroughout && !action("Imageladen1")->isEnabled() &&
                            !child<QPushButton>("Button4")->isEnabled();
    };
    // In service mode Label4 shows the start address of the page being sent, so the addresses can
    // be collected page by page.
    module.onPage = [&] { addresses << child<QLabel>("Label4")->text(); };
    QTest::mouseClick(flashButton(), Qt::LeftButton);
    QVERIFY(!flashButton()->isEnabled());

    // Allows 20 seconds in place of the macro's usual five, as the whole image has to go through
    // the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(m_informations, QStringList{kCompleted}, 20000);
    // Exactly one marker for each of the 30 pages means that none was sent twice.
    QCOMPARE(module.markers, 30);
    QCOMPARE(module.verdicts, QByteArray(30, 'O'));
    // The pages carry the image bytes as they are in the file; the four checksum bytes at its end
    // are not sent.
    QCOMPARE(module.accepted, image.left(kDataSize));
    QVERIFY(module.stray.isEmpty());
    QVERIFY(refusedThroughout);
    // The gauge shows the last accepted page: nothing yet at the first marker.
    QList<int> expectedGauge{0};
    // Together with the leading 0 this gives 0, 0, 1 and so on up to 28: at the second marker page
    // 0 has just been accepted, at the thirtieth page 28.
    for (int page = 0; page < 29; ++page)
        expectedGauge << page;
    QCOMPARE(gaugeAtMarkers, expectedGauge);
    QCOMPARE(gauge->value(), 29);
    QStringList expectedAddresses;
    // Each page starts 512 bytes after the last: page 1 is $0200 and page 29, at 14848, is $3A00.
    for (int page = 0; page < 30; ++page)
        expectedAddresses
            << QStringLiteral("$%1").arg(page * 512, 4, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(addresses, expectedAddresses);

    // Three discovery ticks after the message was closed, the port is closed.
    QTRY_COMPARE(status(), QStringLiteral("Verbindung getrennt"));
    // Measured from the closing of the message, not from the last page, because the port must stay
    // open while the message is on screen. The bounds leave room for a slow machine.
    const qint64 afterMessage = m_sinceInformation.elapsed();
    QVERIFY2(afterMessage >= 250 && afterMessage < 1500, qPrintable(QString::number(afterMessage)));
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QVERIFY(action("Imageladen1")->isEnabled());
    QVERIFY(child<QPushButton>("Button4")->isEnabled());
    QVERIFY(m_boxes.isEmpty());

    // Every transfer needs a fresh load.
    module.expectProbe();
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! "));
    QVERIFY(flashButton()->isVisible());
    QVERIFY(!flashButton()->isEnabled());
}

void TForm1Test::nothingChangesTheImageWhileFlashing()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    FlashingBootloader module(pty);
    module.acknowledgeMarkers = false;
    writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n[Anschluesse]\nCOM1=" +
                  pty.slavePath().toLocal8Bit() + "\n[Schnittstelle]\nPort=1\n");
    start();
    loadAndConnect(writeFile(QStringLiteral("firmware.srd"), validImage(3)), module);
    QTest::mouseClick(flashButton(), Qt::LeftButton);
    // The transfer now stands at its first marker and waits for an answer, which keeps the window
    // in the flashing state for the checks below.
    QTRY_COMPARE(module.markers, 1);
    m_dialogRequests.clear();

    QVERIFY(!action("Imageladen1")->isEnabled());
    QVERIFY(!child<QPushButton>("Button4")->isEnabled());
    // Real files are prepared, so that a dialog opened by mistake would get usable answers and not
    // pass unnoticed as a cancel.
    answerFileDialogs({writeFile(QStringLiteral("other.srd"), validImage(4)),
                       writeFile(QStringLiteral("other.hex"), "12\n")});
    // Each way to the actions is tried, including the click on the label, which is a control of
    // its own and not covered by the disabled menu item.
    action("Imageladen1")->trigger();
    QTest::mouseClick(child<QLabel>("Label1"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("Button4"), Qt::LeftButton);
    action("Hilfe1")->trigger();
    // Long enough for several ticks of the box closer, which would note an Info dialog that had
    // opened.
    QTest::qWait(50);
    QVERIFY(m_dialogRequests.isEmpty());
    QVERIFY(m_infoTitles.isEmpty());
    QCOMPARE(status(), QString()); // as the start of the transfer left it
    QVERIFY(!flashButton()->isEnabled());

    // Disconnecting ends the transfer without a question; the actions are back.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    // The status, the two actions and the Info dialog have to return together; if one stayed
    // locked, the user would have to restart the program.
    QCOMPARE(status(), QStringLiteral("Verbindung getrennt"));
    QVERIFY(m_questions.isEmpty());
    QVERIFY(action("Imageladen1")->isEnabled());
    QVERIFY(child<QPushButton>("Button4")->isEnabled());
    action("Hilfe1")->trigger();
    QCOMPARE(m_infoTitles, QStringList{QStringLiteral("Firmware Update V1.10")});
    QVERIFY(module.stray.isEmpty());
}

void TForm1Test::infoShowsTheCaption()
{
    start();
    QTimer* animation = &m_info->Timer1;
    QVERIFY(!m_info->isVisible());
    // Returns only after the box closer has pressed the dialog's button, so the checks below see
    // the dialog closed again.
    action("Hilfe1")->trigger();
    QCOMPARE(m_infoTitles, QStringList{QStringLiteral("Firmware Update V1.10")});
    QCOMPARE(m_infoTimerRan, QList<bool>{true});
    // The animation must run only while the dialog is shown: it was active then and has to be
    // stopped now.
    QVERIFY(!animation->isActive());
    QVERIFY(!m_info->isVisible());
}

void TForm1Test::closingWhileFlashingAsks_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("end");
    QTest::newRow("\"Beenden\" button, Nein") << QStringLiteral("button") << false;
    QTest::newRow("\"Beenden\" menu item, Ja") << QStringLiteral("menu") << true;
    QTest::newRow("title bar, Nein") << QStringLiteral("title bar") << false;
    QTest::newRow("title bar, Ja") << QStringLiteral("title bar") << true;
}

void TForm1Test::closingWhileFlashingAsks()
{
    QFETCH(QString, way);
    QFETCH(bool, end);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    FlashingBootloader module(pty);
    module.acknowledgeMarkers = false;
    writeSettings("[Anschluesse]\nCOM1=" + pty.slavePath().toLocal8Bit() +
                  "\n[Schnittstelle]\nPort=1\n");
    TForm1& form = start();
    const QByteArray image = validImage(5);
    loadAndConnect(writeFile(QStringLiteral("firmware.srd"), image), module);
    QTest::mouseClick(flashButton(), Qt::LeftButton);
    // The module has counted the marker but not answered it, so the transfer cannot finish while
    // the question is asked.
    QTRY_COMPARE(module.markers, 1); // the first page is under way

    // Has to be set before the window is told to close, because the question is asked and answered
    // within that call.
    m_answer = end ? QMessageBox::Yes : QMessageBox::No;
    if (way == QLatin1String("button"))
        QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    else if (way == QLatin1String("menu"))
        action("Beenden1")->trigger();
    else
        form.close(); // what the title bar's close button asks of the window
    // Each of the three ways has to lead to the same single question.
    QCOMPARE(m_questions,
             QStringList{QStringLiteral(
                 "Firmware Update|Die Übertragung läuft noch. Trotzdem beenden?|Ja|Nein")});

    if (end) {
        // Closed as without a transfer: port closed, settings written.
        QVERIFY(!form.isVisible());
        // The port number shows that the settings were written in the normal way, even though the
        // transfer was cut short.
        QVERIFY2(settingsText().contains("Port=1\n"), settingsText().constData());
        return;
    }
    // Still open and still flashing: the module's go-ahead lets the transfer run to its end.
    QVERIFY(form.isVisible());
    QVERIFY(!flashButton()->isEnabled());
    QVERIFY(!action("Imageladen1")->isEnabled());
    // The settings written for this test have no Top, so it could have come only from a close. Its
    // absence shows that the refused close left the file alone.
    QVERIFY(!settingsText().contains("Top="));
    module.acknowledgeMarkers = true;
    // Supplies the answer withheld at the first marker. The flag is set first, so that the markers
    // after it are answered by the module itself.
    pty.write("a");
    QTRY_COMPARE_WITH_TIMEOUT(m_informations, QStringList{kCompleted}, 20000);
    QCOMPARE(module.verdicts, QByteArray(30, 'O'));
    // Nothing may be lost or repeated by the interruption: the accepted data still equals the
    // image.
    QCOMPARE(module.accepted, image.left(kDataSize));
    QVERIFY(module.stray.isEmpty());
    QCOMPARE(m_questions.size(), 1);
}

void TForm1Test::userSettingsLiveInTheConfigurationFolder_data()
{
    QTest::addColumn<QByteArray>("configHome"); // XDG_CONFIG_HOME below the test folder
    QTest::addColumn<QString>("folder");        // where config.ini belongs, below the test folder
    QTest::addColumn<bool>("haveSettings");     // a settings file there from an earlier run
    QTest::newRow("folder made when missing")
        << QByteArray("config") << "config/ferrolink/pageflash" << false;
    QTest::newRow("settings read from there")
        << QByteArray("config") << "config/ferrolink/pageflash" << true;
    // A null value makes ScopedEnvironment unset the variable, so the folder has to be found
    // through HOME alone.
    QTest::newRow("~/.config without XDG_CONFIG_HOME")
        << QByteArray() << "home/.config/ferrolink/pageflash" << false;
}

void TForm1Test::userSettingsLiveInTheConfigurationFolder()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QString, folder);
    QFETCH(bool, haveSettings);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("home")));
    // Both variables are set before userSettings() is called and restored when the test function
    // ends, so the user's own folders are not touched.
    const ScopedEnvironment home("HOME", m_dir->filePath(QStringLiteral("home")).toLocal8Bit());
    const ScopedEnvironment xdgConfigHome(
        "XDG_CONFIG_HOME", configHome.isEmpty()
                               ? QByteArray()
                               : m_dir->filePath(QString::fromLatin1(configHome)).toLocal8Bit());
    const QString file = m_dir->filePath(folder + QStringLiteral("/config.ini"));
    if (haveSettings) {
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Fenster]\nRight=" + kCode.toLatin1() + "\n");
    }

    TForm1& form = start(pageflash::userSettings());
    // Service mode serves as the sign that this very file was read: nothing else in the test could
    // switch it on.
    QCOMPARE(child<QPushButton>("Button4")->isVisible(), haveSettings);
    // The status stays empty when the folder is newly made; creating it is no event to report.
    QCOMPARE(status(), haveSettings ? QStringLiteral("- - - Coder Modus - - -") : QString());
    // The working directory stays, and with it the file dialogs' folder: the user's files.
    QCOMPARE(QDir::currentPath(), QDir(m_dir->path()).canonicalPath());
    form.close();
    QVERIFY(m_boxes.isEmpty());
    QFile written(file);
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray text = written.readAll();
    // Top appears only through the close, so its presence shows that the settings were written to
    // the same place they are read from.
    QVERIFY2(text.contains("Top="), text.constData());
    QCOMPARE(text.contains("Right=" + kCode.toLatin1()), haveSettings);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("config.ini"))));
}

void TForm1Test::unmadeConfigurationFolderFallsBackToTheWorkingDirectory()
{
    // A file stands where the folder should be made, which stops root too.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config")));
    // A folder cannot be made below a regular file, whatever rights the process has.
    writeFile(QStringLiteral("config/ferrolink"), "kein Ordner");
    const ScopedEnvironment xdgConfigHome("XDG_CONFIG_HOME",
                                          m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    writeSettings("[Fenster]\nRight=" + kCode.toLatin1() + "\n");

    TForm1& form = start(pageflash::userSettings());
    // The user is told which folder could not be made. The message takes the place of the service
    // mode text that these settings would otherwise show.
    QCOMPARE(status(), QStringLiteral("Kann %1 nicht anlegen, Einstellungen im Arbeitsverzeichnis")
                           .arg(m_dir->filePath(QStringLiteral("config/ferrolink/pageflash"))));
    // The working directory's settings hold instead.
    QVERIFY(child<QPushButton>("Button4")->isVisible());
    form.close();
    QVERIFY(m_boxes.isEmpty());
    QVERIFY2(settingsText().contains("Top="), settingsText().constData());
}

void TForm1Test::aProgramFolderThatTakesNoFilesLeavesTheSettingsToTheUser_data()
{
    QTest::addColumn<bool>("startedInProgramFolder");
    QTest::addColumn<bool>("takesFiles");
    QTest::addColumn<bool>("userFolder"); // whether the user's configuration folder is taken
    QTest::newRow("program folder, no files") << true << false << true;
    QTest::newRow("program folder, files") << true << true << false;
    // The Part's error box at the close for any other folder.
    QTest::newRow("another folder, no files") << false << false << false;
}

void TForm1Test::aProgramFolderThatTakesNoFilesLeavesTheSettingsToTheUser()
{
    QFETCH(bool, startedInProgramFolder);
    QFETCH(bool, takesFiles);
    QFETCH(bool, userFolder);
    const ScopedEnvironment xdgConfigHome("XDG_CONFIG_HOME",
                                          m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    // The working directory either is the program's folder or is another one. The folder "bin" is
    // only a name here and is never created.
    const QString programFolder =
        startedInProgramFolder ? QDir::currentPath() : m_dir->filePath(QStringLiteral("bin"));
    QStringList asked;
    const pageflash::SettingsLocation location =
        pageflash::startSettings(programFolder, [&asked, takesFiles](const QString& folder) {
            asked << folder;
            return takesFiles;
        });
    // The question is put only when the program was started in its own folder, and then exactly
    // once.
    QCOMPARE(asked, startedInProgramFolder ? QStringList{QDir::currentPath()} : QStringList());
    QCOMPARE(location.programFolderUnwritable, userFolder);
    const QString userFile =
        m_dir->filePath(QStringLiteral("config/ferrolink/pageflash/config.ini"));
    // The plain relative name stands for the working directory; the user's file is given with its
    // full path.
    QCOMPARE(location.path, userFolder ? userFile : QStringLiteral("config.ini"));

    TForm1& form = start(location);
    QCOMPARE(status(), userFolder ? QStringLiteral("Programmordner schreibgeschützt, "
                                                   "Einstellungen in %1")
                                        .arg(QDir::toNativeSeparators(userFile))
                                  : QString());
    form.close();
    QVERIFY(m_boxes.isEmpty());
    // The user's file must exist after the close exactly when that location was chosen, so the
    // other rows leave the configuration folder without one.
    QCOMPARE(QFile::exists(userFile), userFolder);
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// generated code for the test class, as that class is defined in this source and not in a header.
QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
