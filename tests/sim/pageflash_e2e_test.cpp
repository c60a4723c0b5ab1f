#include "simulatorprocess.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <unistd.h>

using pageflash::TForm1;

namespace {

constexpr int kDataSize = 15360;
constexpr int kPort = 4;
// The whole baud walk, every rate tried for its ticks, with the module at the last one.
constexpr int kDiscoveryMs = 15000;
constexpr int kTransferMs = 20000;
const QString kCode = QString::number(PAGEFLASH_SERVICE_CODE);
const QString kReady = QStringLiteral("Zum Update bitte auf \"Flashen\" klicken! ");
const QString kCompleted =
    QStringLiteral("Firmware Update|Software erfolgeich übertragen. Bitte Modul neu starten!");
constexpr uid_t kNobody = 65534;
const QString kPortLost = QStringLiteral("Verbindung getrennt: Schnittstelle nicht mehr verfügbar");

// A hex dump of kDataSize bytes, one value a line, as the image maker reads it.
QByteArray hexDump(quint32 seed)
{
    QByteArray dump;
    for (int k = 0; k < kDataSize; ++k) {
        seed = seed * 1103515245u + 12345u;
        dump += QByteArray::number((seed >> 16) & 0xFF, 16) + "\r\n";
    }
    return dump;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Pageflash's window against ferrolink-sim's serial module on a pseudo-terminal, which the
// simulator enters in the window's settings file under port 4.
class PageflashE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectWalksTheRatesToTheModuleAt38400();
    void flashesAnImageMadeFromAHexDump();
    void failedPageShowsItsError_data();
    void failedPageShowsItsError();
    void simulatorKilledDuringDiscovery();
    void simulatorKilledDuringPage17();
    void readOnlyFolderAtCloseKeepsTheUsersFile();
    void badModulesLeaveTheWindowWorking_data();
    void badModulesLeaveTheWindowWorking();

private:
    // Starts the simulator's serial module with the given options and the window after it.
    bool start(const QStringList& simulatorArguments);
    template <typename T = QWidget> T* child(const char* name)
    {
        return m_form->findChild<T*>(QLatin1String(name));
    }
    QString status() { return child<QLabel>("StaticText1")->text(); }
    QString path(const char* name) const { return m_dir->filePath(QLatin1String(name)); }
    void connectAndWaitFor(const QString& text);
    // Builds an image from a dump with "Make Image!" and loads it; returns its bytes.
    QByteArray makeAndLoadImage();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldDir;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<TForm1> m_form;
    QTimer m_watcher;
    QStringList m_statuses;     // every status text shown, in order
    QStringList m_errors;       // "title|text" of every error box, closed with OK
    QStringList m_informations; // the same for information boxes
    QStringList m_fileAnswers;  // what the file dialogs answer next
};

void PageflashE2eTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Firmware Update"));
    // Notes every status text and answers message boxes as a user would.
    m_watcher.setInterval(1);
    connect(&m_watcher, &QTimer::timeout, this, [this] {
        if (m_form && (m_statuses.isEmpty() || m_statuses.back() != status()))
            m_statuses << status();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            (box->icon() == QMessageBox::Information ? m_informations : m_errors)
                << box->windowTitle() + QLatin1Char('|') + box->text();
            // A question (closing during a flash) is no test's answer: it counts as an error,
            // and is answered "No", which changes nothing, so that a failed case cannot take
            // the cases after it down.
            QAbstractButton* answer = box->button(QMessageBox::Ok);
            if (!answer)
                answer = box->button(QMessageBox::No);
            if (answer)
                answer->click();
            else
                box->reject();
        }
    });
    m_watcher.start();
}

void PageflashE2eTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_statuses.clear();
    m_errors.clear();
    m_informations.clear();
}

void PageflashE2eTest::cleanup()
{
    if (m_form)
        m_form->close();
    m_form.reset();
    m_sim.reset();
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
}

bool PageflashE2eTest::start(const QStringList& simulatorArguments)
{
    QFile settings(path("config.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[Fenster]\nRight=" + kCode.toLatin1() +
                   "\n[Schnittstelle]\nPort=" + QByteArray::number(kPort) + "\n");
    settings.close();

    m_sim = std::make_unique<SimulatorProcess>(m_dir->path());
    if (!m_sim->start(QStringList{"--no-master", "--register", path("config.ini"), "--com",
                                  QString::number(kPort), "--image-out", path("flashed.bin")} +
                          simulatorArguments,
                      QStringLiteral("serial module at")))
        return false;

    m_form = std::make_unique<TForm1>();
    m_form->setFileDialog([this](QFileDialog::AcceptMode, const QString&, const QString&) {
        return m_fileAnswers.isEmpty() ? QString() : m_fileAnswers.takeFirst();
    });
    m_form->show();
    return child<QComboBox>("ComboBox1")->currentText() == QStringLiteral("COM4");
}

void PageflashE2eTest::connectAndWaitFor(const QString& text)
{
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(), text, kDiscoveryMs);
}

QByteArray PageflashE2eTest::makeAndLoadImage()
{
    QFile dump(path("firmware.hex"));
    if (!dump.open(QIODevice::WriteOnly))
        return {};
    dump.write(hexDump(11));
    dump.close();
    m_fileAnswers = QStringList{path("firmware.hex"), path("firmware.srd"), path("firmware.srd")};
    QTest::mouseClick(child<QPushButton>("Button4"), Qt::LeftButton);
    m_form->findChild<QAction*>(QStringLiteral("Imageladen1"))->trigger();
    return readFile(path("firmware.srd"));
}

void PageflashE2eTest::connectWalksTheRatesToTheModuleAt38400()
{
    QVERIFY(start({"--serial", "38400"}));
    connectAndWaitFor(QStringLiteral("Bitte Image laden! "));
    // In service mode what the module says is shown after the rate being tried.
    QStringList walk;
    for (const QString& text : m_statuses.filter(QStringLiteral("prüfe ")))
        walk << text.left(text.indexOf(QStringLiteral(" Baud")) + 5);
    walk.removeDuplicates();
    QCOMPARE(walk, (QStringList{"prüfe 9600 Baud", "prüfe 115200 Baud", "prüfe 57600 Baud",
                                "prüfe 38400 Baud"}));
    QVERIFY(child<QPushButton>("Button2")->isVisible());
    QVERIFY(m_errors.isEmpty());
}

void PageflashE2eTest::flashesAnImageMadeFromAHexDump()
{
    QVERIFY(start({"--serial", "38400"}));
    const QByteArray image = makeAndLoadImage();
    QCOMPARE(image.size(), kDataSize + 4);
    QVERIFY2(status().startsWith(QStringLiteral("Programm geladen bis $3C03")),
             qPrintable(status()));
    connectAndWaitFor(kReady);

    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_informations, QStringList{kCompleted}, kTransferMs);
    QCOMPARE(child<QProgressBar>("Gauge1")->value(), 29);
    // The module holds exactly what the image file holds, page by page.
    QCOMPARE(readFile(path("flashed.bin")), image.left(kDataSize));
    QTRY_COMPARE(status(), QStringLiteral("Verbindung getrennt"));
    QVERIFY(m_errors.isEmpty());
}

void PageflashE2eTest::failedPageShowsItsError_data()
{
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("pagesStored");
    QTest::newRow("page 3 with c")
        << QStringList{"--fail-page", "3:c"} << QStringLiteral("Fehler in Checksumme!") << 3;
    QTest::newRow("page 29 with p")
        << QStringList{"--fail-page", "29:p"} << QStringLiteral("Fehler in Page-Kodierung!") << 29;
    QStringList everyPage;
    for (int page = 0; page < 30; ++page)
        everyPage << QStringLiteral("--fail-page") << QStringLiteral("%1:c").arg(page);
    QTest::newRow("every page with c") << everyPage << QStringLiteral("Fehler in Checksumme!") << 0;
}

void PageflashE2eTest::failedPageShowsItsError()
{
    QFETCH(QStringList, failures);
    QFETCH(QString, error);
    QFETCH(int, pagesStored);
    QVERIFY(start(QStringList{"--serial", "38400"} + failures));
    const QByteArray image = makeAndLoadImage();
    connectAndWaitFor(kReady);
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(), error, kTransferMs);
    // The gauge shows the last page accepted.
    QCOMPARE(child<QProgressBar>("Gauge1")->value(), std::max(0, pagesStored - 1));
    const QByteArray flashed = readFile(path("flashed.bin"));
    if (pagesStored > 0) {
        QCOMPARE(flashed.left(pagesStored * 512), image.left(pagesStored * 512));
        QCOMPARE(flashed.mid(pagesStored * 512), QByteArray(kDataSize - pagesStored * 512, '\xFF'));
    } else {
        QVERIFY(flashed.isEmpty()); // nothing stored, nothing written
    }
    QVERIFY(m_informations.isEmpty());

    // The window still answers: disconnecting ends the stuck transfer.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("Verbindung getrennt"));
    QVERIFY(m_form->findChild<QAction*>(QStringLiteral("Imageladen1"))->isEnabled());
}

void PageflashE2eTest::simulatorKilledDuringDiscovery()
{
    QVERIFY(start({"--serial", "38400"}));
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("prüfe 115200 Baud"), kDiscoveryMs);
    m_sim->process().kill();
    QTRY_COMPARE_WITH_TIMEOUT(status(), kPortLost, 5000);
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
    QVERIFY(child<QPushButton>("Button2")->isHidden());
    QVERIFY(m_errors.isEmpty());
}

void PageflashE2eTest::readOnlyFolderAtCloseKeepsTheUsersFile()
{
    QVERIFY(start({"--serial", "38400"}));
    connectAndWaitFor(QStringLiteral("Bitte Image laden! "));
    // Disconnected first: the port's lock file belongs to the user who opened it.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    const QByteArray before = readFile(path("config.ini"));
    QVERIFY(before.contains("COM4=/dev/pts/"));
    const QFile::Permissions writable = QFileInfo(m_dir->path()).permissions();
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther));
    // Root may write into a read-only folder: the close then runs as nobody.
    const bool root = ::geteuid() == 0;
    if (root)
        QVERIFY(::seteuid(kNobody) == 0);
    m_form->close();
    if (root)
        QVERIFY(::seteuid(0) == 0);
    QVERIFY(QFile::setPermissions(m_dir->path(), writable));

    QCOMPARE(m_errors,
             QStringList{"Firmware Update|In ./config.ini kann nicht geschrieben werden."});
    QVERIFY(!m_form->isVisible());
    QCOMPARE(readFile(path("config.ini")), before);
}

void PageflashE2eTest::simulatorKilledDuringPage17()
{
    // Paced, a page takes about 90 ms on the line: time enough to pull the cable in page 17.
    QVERIFY(start({"--serial", "38400", "--pace"}));
    makeAndLoadImage();
    connectAndWaitFor(kReady);
    // Watched every millisecond: page 17 is on the address label for less than 100 ms.
    QTimer puller;
    puller.setInterval(1);
    connect(&puller, &QTimer::timeout, this, [&] {
        if (child<QLabel>("Label4")->text() == QStringLiteral("$2200")) {
            m_sim->process().kill();
            puller.stop();
        }
    });
    puller.start();
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(status(), kPortLost, kTransferMs);
    QCOMPARE(child<QProgressBar>("Gauge1")->value(), 16);
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QVERIFY(m_form->findChild<QAction*>(QStringLiteral("Imageladen1"))->isEnabled());
    QVERIFY(m_informations.isEmpty());
    // The port is gone for good: connecting again says so and leaves the window usable.
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{"Firmware Update|Kann COM-Port nicht öffnen!"});
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
}

void PageflashE2eTest::badModulesLeaveTheWindowWorking_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("silent bootloader") << QStringList{"--bootloader", "--silent"};
    QTest::newRow("random bytes") << QStringList{"--random-bytes"};
}

void PageflashE2eTest::badModulesLeaveTheWindowWorking()
{
    QFETCH(QStringList, arguments);
    QVERIFY(start(QStringList{"--serial", "38400"} + arguments));
    connectAndWaitFor(QStringLiteral("Verbindung getrennt"));
    QCOMPARE(m_errors,
             QStringList{"Firmware Update|Modul nicht angeschlossen, oder falscher COM-Port!"});
    QVERIFY(child<QPushButton>("Button2")->isHidden());
    QCOMPARE(child<QPushButton>("Button3")->text(), QStringLiteral("Verbinden"));
    QCOMPARE(m_sim->process().state(), QProcess::Running);
}

QTEST_MAIN(PageflashE2eTest)
#include "pageflash_e2e_test.moc"
