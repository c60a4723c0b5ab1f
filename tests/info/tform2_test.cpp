#include "jpegimage.h"
#include "tform2.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using common::TForm2;

class TForm2Test : public QObject
{
    Q_OBJECT

private slots:
    void pictureDecodesThroughLibjpeg()
    {
        const QImage image = common::decodeJpeg(TForm2::picture());
        QCOMPARE(image.size(), QSize(472, 422));
        TForm2 dialog;
        const QLabel* picture = dialog.findChild<QLabel*>("Image1");
        QCOMPARE(picture->pixmap().size(), QSize(161, 143));
        QCOMPARE(picture->geometry(), QRect(240, 8, 161, 145));
    }

    void corruptPictureLeavesTheDialogWithoutIt()
    {
        const QByteArray good = TForm2::picture();
        QByteArray damaged = good;
        damaged[damaged.size() / 2] = '\xff';
        damaged[damaged.size() / 2 + 1] = '\xd9'; // an end-of-image marker mid-stream
        for (const QByteArray& data : {good.left(good.size() / 3), damaged,
                                       QByteArray("not a jpeg"), good.left(20), QByteArray()}) {
            QVERIFY(common::decodeJpeg(data).isNull());
            TForm2 dialog(data);
            QVERIFY(dialog.findChild<QLabel*>("Image1")->pixmap().isNull());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        }
    }

    void textsShowTheirAmpersands()
    {
        TForm2 dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Info"));
        QCOMPARE(dialog.findChild<QLabel*>("Label2")->text(), QStringLiteral("R&T Lumetra GmbH"));
        QCOMPARE(dialog.findChild<QLabel*>("l_and")->text(), QStringLiteral("&"));
        QCOMPARE(dialog.size(), QSize(409, 207));
        dialog.setTitle(QStringLiteral("USB - Linkpanel V1.15"));
        QCOMPARE(dialog.findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("USB - Linkpanel V1.15"));
    }

    void lettersMoveWhileTheTimerRunsAndContinueAfterReopening()
    {
        TForm2 dialog;
        auto* ampersand = dialog.findChild<QLabel*>("l_and");
        const QPoint start = ampersand->pos();
        QPoint whenClosed;
        QTimer::singleShot(200, &dialog, [&] {
            whenClosed = ampersand->pos();
            dialog.findChild<QPushButton*>("Button1")->click();
        });
        dialog.Timer1.start();
        dialog.exec();
        QVERIFY(!dialog.Timer1.isActive());
        QVERIFY(whenClosed != start);
        const int height = dialog.frameGeometry().height();
        const int width = dialog.frameGeometry().width();
        QVERIFY2(ampersand->y() != int(0.5 * height) ||
                     ampersand->x() != int(0.2 * width + 0.5 * height),
                 "reopening must not restart at the first step's place");
    }
};

QTEST_MAIN(TForm2Test)
#include "tform2_test.moc"
