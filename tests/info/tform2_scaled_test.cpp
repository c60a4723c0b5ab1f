#include "tform2.h"

#include <QLabel>
#include <QTest>

using common::TForm2;

// The Info dialog on a display scaled to 200 % (QT_SCALE_FACTOR=2, set by the test's
// registration): the picture must carry the screen's pixels, not be enlarged from the
// layout's.
class TForm2ScaledTest : public QObject
{
    Q_OBJECT

private slots:
    void pictureHasTheScreensPixels()
    {
        TForm2 dialog;
        const QLabel* picture = dialog.findChild<QLabel*>("Image1");
        QCOMPARE(picture->devicePixelRatioF(), 2.0);
        for (const bool shown : {false, true}) {
            if (shown) {
                dialog.show();
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            }
            // 472 × 422 fitted into 322 × 290 device pixels (the label's 161 × 145).
            QCOMPARE(picture->pixmap().size(), QSize(322, 287));
            QCOMPARE(picture->pixmap().devicePixelRatio(), 2.0);
            QCOMPARE(picture->geometry(), QRect(240, 8, 161, 145));
        }
    }
};

QTEST_MAIN(TForm2ScaledTest)
#include "tform2_scaled_test.moc"
