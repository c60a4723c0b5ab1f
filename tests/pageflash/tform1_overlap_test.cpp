/*
 * Shows the real updater window once plain and once in service mode and fails if sibling controls
 * overlap. Each row runs in a temporary directory with its own config.ini, and the overlaps are
 * collected before the window goes away.
 */
#include "overlappingsiblings.h"
#include "tform1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The running updater window with the fonts this machine gives it: its labels size
// themselves to their texts and must not grow into their neighbours.
class TForm1OverlapTest : public QObject
{
    Q_OBJECT

private slots:
    void noTwoSiblingControlsOverlap_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("plain") << QByteArray();
        QTest::newRow("service mode")
            << QByteArray("[Fenster]\nRight=" + QByteArray::number(PAGEFLASH_SERVICE_CODE) + "\n");
    }

    void noTwoSiblingControlsOverlap()
    {
        QFETCH(QByteArray, settings);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The file must be complete before the window is built; leaving this block closes it.
        if (!settings.isEmpty()) {
            QFile file(QStringLiteral("config.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        // Declared outside the window's block so that the working directory is restored before the
        // check, which returns from the test when it fails.
        QStringList overlaps;
        {
            pageflash::TForm1 form;
            form.show();
            if (QTest::qWaitForWindowExposed(&form))
                overlaps = overlappingSiblings(&form);
        }
        QDir::setCurrent(oldDir);
        QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TForm1OverlapTest)
#include "tform1_overlap_test.moc"
