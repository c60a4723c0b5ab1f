#include "formrig.h"
#include "overlappingsiblings.h"

#include <QTabWidget>
#include <QtTest>

// The running main window with the fonts this machine gives it: auto-sized labels grow with
// the font, and one that grows into its neighbour makes texts such as "Sendeleistung:15".
class TForm1OverlapTest : public QObject
{
    Q_OBJECT

private slots:
    void noTwoSiblingControlsOverlap_data()
    {
        QTest::addColumn<bool>("moduleFound");
        QTest::addColumn<int>("page");
        QTest::newRow("no module, Automatik") << false << 0;
        QTest::newRow("no module, Manuell") << false << 1;
        QTest::newRow("module found, Automatik") << true << 0;
        QTest::newRow("module found, Manuell") << true << 1;
    }

    void noTwoSiblingControlsOverlap()
    {
        QFETCH(bool, moduleFound);
        QFETCH(int, page);
        Rig rig(moduleFound ? std::vector<HidDeviceInfo>{device("/dev/hidraw0")}
                            : std::vector<HidDeviceInfo>{});
        QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
        QTRY_COMPARE(rig.status(), moduleFound ? QStringLiteral("Device gefunden")
                                               : QStringLiteral("Device nicht gefunden!"));
        rig.form->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const QStringList overlaps = overlappingSiblings(rig.form.get());
        QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TForm1OverlapTest)
#include "tform1_overlap_test.moc"
