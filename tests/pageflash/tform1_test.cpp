#include "pseudoterminal.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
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

using pageflash::TForm1;

namespace {

const QString kCode = QString::number(PAGEFLASH_SERVICE_CODE);
const QByteArray kProbe("\x81\x7E\x55\xAA\xFF", 5);

// One control of the window: where the form file puts it and what it shows (null: nothing).
struct Placement
{
    const char* name;
    const char* className;
    QRect rect;
    const char* text;
    const char* toolTip;
};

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
    explicit BootloaderModule(PseudoTerminal& pty)
        : m_pty(pty), m_notifier(pty.masterFd(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            m_received += m_pty.readAvailable();
            if (m_received.contains(kProbe)) {
                m_received.clear();
                m_pty.write("a");
            }
        });
    }
    void stop() { m_notifier.setEnabled(false); }

private:
    PseudoTerminal& m_pty;
    QSocketNotifier m_notifier;
    QByteArray m_received;
};

} // namespace

// The updater window on the offscreen platform, run in a working directory of its own.
class TForm1Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captionClientAreaAndControls();
    void tabVisitsTheControlsInLayoutOrder();
    void menuHoldsDateiAndInfo();
    void gaugeShowsPercentNavyOnWhite();
    void startsCentredWithoutSettingsFile();
    void serviceModeFromSettingsFile_data();
    void serviceModeFromSettingsFile();
    void closeWritesPortAndPositionAndKeepsTheRest();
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

private:
    void writeSettings(const QByteArray& text);
    QByteArray settingsText() const;
    // Creates and shows the window; the settings file must be in place first.
    TForm1& start();
    template <typename T> T* child(const char* name)
    {
        return m_form->findChild<T*>(QLatin1String(name));
    }
    QString status() { return child<QLabel>("StaticText1")->text(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldDir;
    std::unique_ptr<TForm1> m_form;
    QTimer m_boxCloser;
    QStringList m_boxes; // "title|text" of every message box closed
};

void TForm1Test::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Firmware Update"));
    // Message boxes are modal: note them and press OK, as a user would.
    m_boxCloser.setInterval(10);
    connect(&m_boxCloser, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
        }
    });
    m_boxCloser.start();
}

void TForm1Test::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_boxes.clear();
}

void TForm1Test::cleanup()
{
    if (m_form && m_form->isVisible())
        m_form->close();
    m_form.reset();
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

void TForm1Test::writeSettings(const QByteArray& text)
{
    QFile file(m_dir->filePath(QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray TForm1Test::settingsText() const
{
    QFile file(m_dir->filePath(QStringLiteral("config.ini")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TForm1& TForm1Test::start()
{
    m_form = std::make_unique<TForm1>();
    m_form->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(m_form.get());
    return *m_form;
}

void TForm1Test::captionClientAreaAndControls()
{
    TForm1& form = start();
    QCOMPARE(form.windowTitle(), QStringLiteral("Firmware Update V1.10"));
    QCOMPARE(form.centralWidget()->size(), QSize(401, 122));
    QCOMPARE(form.size(), QSize(401, form.menuWidget()->height() + 122));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(form.font().pointSize(), 8);
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Liberation Sans"));

    for (const Placement& p : kPlacements) {
        QWidget* control = form.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(control, p.name);
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()),
                 QString::fromLatin1(p.className));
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
    QVERIFY(QTest::qWaitForWindowActive(&form));
    child<QWidget>("ComboBox1")->setFocus(Qt::TabFocusReason);
    QStringList visited;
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
    QCOMPARE(bar.at(1)->text(), QStringLiteral("Info"));
    QVERIFY(!bar.at(1)->menu());

    items.at(2)->trigger();
    QVERIFY(!form.isVisible());
}

void TForm1Test::gaugeShowsPercentNavyOnWhite()
{
    start();
    QProgressBar* gauge = child<QProgressBar>("Gauge1");
    QCOMPARE(gauge->minimum(), 0);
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
        const QImage picture = gauge->grab().toImage();
        return picture.pixelColor(picture.width() - 4, picture.height() / 2);
    };
    const QColor full = rightEnd();
    // The style shades the bar a little; it stays a pure dark blue.
    QCOMPARE(full.red(), 0);
    QCOMPARE(full.green(), 0);
    QVERIFY2(full.blue() >= 0x70 && full.blue() <= 0xA0, qPrintable(full.name()));
    gauge->setValue(0);
    QCOMPARE(rightEnd(), QColor(Qt::white));
}

void TForm1Test::startsCentredWithoutSettingsFile()
{
    TForm1& form = start();
    const QRect available = form.screen()->availableGeometry();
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
    QTest::newRow("the code in hexadecimal")
        << QByteArray("[Fenster]\nRight=$" + QByteArray::number(PAGEFLASH_SERVICE_CODE, 16) + "\n")
        << true;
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
    QCOMPARE(form.pos(), QPoint(50, 40));
    QCOMPARE(child<QComboBox>("ComboBox1")->currentText(), QStringLiteral("COM12"));
    QCOMPARE(child<QComboBox>("ComboBox1")
                 ->itemData(child<QComboBox>("ComboBox1")->currentIndex(), Qt::ToolTipRole),
             QVariant(pty.slavePath()));

    form.move(70, 60);
    form.close();
    QVERIFY(m_boxes.isEmpty());
    const QByteArray after = settingsText();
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

void TForm1Test::writeFailureAtCloseShowsTheErrorAndCloses()
{
    // Root may write into a read-only directory, so the write is made to fail by a directory
    // standing where the file should be.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config.ini")));
    TForm1& form = start();
    QCOMPARE(form.pos(), form.screen()->availableGeometry().center() - form.rect().center());
    form.close();
    QCOMPARE(m_boxes, QStringList{QStringLiteral(
                          "Firmware Update|In ./config.ini kann nicht geschrieben werden.")});
    QVERIFY(!form.isVisible());
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("config.ini"))).isDir());
}

void TForm1Test::badSettingsFilesNeverStopTheStart_data()
{
    QTest::addColumn<QByteArray>("settings");
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    QTest::newRow("binary junk") << junk;
    QTest::newRow("huge values") << QByteArray(
        "[Fenster]\nTop=99999999999999999999\nLeft=-$7FFFFFFF\n"
        "[Schnittstelle]\nPort=2147483647\n");
    QTest::newRow("off every screen") << QByteArray("[Fenster]\nTop=2000000000\nLeft=2000000000\n");
    QTest::newRow("duplicate keys and sections")
        << QByteArray("[Fenster]\nTop=1\nTop=2\n[Fenster]\nLeft=3\n[Anschluesse]\nCOM1=/dev/null\n"
                      "COM1=/dev/zero\nCOM300=x\n");
    QTest::newRow("only a comment") << QByteArray("; nichts\n");
    QTest::newRow("empty") << QByteArray();
}

void TForm1Test::badSettingsFilesNeverStopTheStart()
{
    QFETCH(QByteArray, settings);
    writeSettings(settings);
    TForm1& form = start();
    QVERIFY(QGuiApplication::screenAt(form.pos()));
    QVERIFY(m_boxes.isEmpty());
    form.close();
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
    emit list->activated(index);
    QCOMPARE(status(), QStringLiteral("Serielle Schnittstelle ausgewählt."));

    // Connecting now opens port 12: the probe arrives there.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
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
    BootloaderModule module(pty);
    writeSettings("[Anschluesse]\nCOM5=" + pty.slavePath().toLocal8Bit() +
                  "\n[Schnittstelle]\nPort=5\n");
    start();
    QPushButton* connectButton = child<QPushButton>("Button3");
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(connectButton->text(), QStringLiteral("Trennen"));
    QCOMPARE(connectButton->toolTip(), QStringLiteral("Schließt die serielle Schnittstelle."));
    QVERIFY(!child<QComboBox>("ComboBox1")->isEnabled());
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! "));
    QVERIFY(child<QPushButton>("Button2")->isVisible());
    QVERIFY(!child<QPushButton>("Button2")->isEnabled());
    QCOMPARE(pty.baudrate(), 115200);

    QTest::mouseClick(connectButton, Qt::LeftButton);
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
    pageflash::ComPort other([path](int) { return path; });
    other.setPort(1);
    QVERIFY(other.open());
    writeSettings("[Anschluesse]\nCOM2=" + path.toLocal8Bit() + "\n[Schnittstelle]\nPort=2\n");
    start();
    QCOMPARE(child<QComboBox>("ComboBox1")->currentText(), QStringLiteral("COM2"));
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(m_boxes, QStringList{QStringLiteral("Firmware Update|Kann COM-Port nicht öffnen!")});
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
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
    module.stop();
    pty.closeMaster();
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
    pty.write("\xE4-Echo");
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! ä-Echo"));
    const QString long60(60, QLatin1Char('x'));
    pty.write(long60.toLatin1());
    QTRY_COMPARE(status(), QStringLiteral("Bitte Image laden! ä-Echo").right(40) + long60);
}

QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
