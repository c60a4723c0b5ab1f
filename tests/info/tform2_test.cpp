/*
 * Checks the Info dialog from outside, through its named child widgets, its public timer and its
 * window position. The picture is tested both decoded and damaged, the texts as the labels hold
 * them. Two tests show the dialog modally several times: exec() blocks, so timer callbacks set up
 * beforehand observe and close it from within its event loop. The letter positions they collect
 * are then compared with a separate LogoAnimation.
 */
#include "jpegimage.h"
#include "tform2.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <array>
#include <vector>

using common::LogoAnimation;
using common::LogoFrame;
using common::TForm2;

// QTest runs the private slots one after another as test cases; each builds its own dialog, so no
// animation state or window position carries over.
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
        // The picture keeps its proportions: at the label's width of 161 the height is 161 * 422 /
        // 472 = 143.9, cut to 143. The label itself stays 145 high.
        QCOMPARE(picture->pixmap().size(), QSize(161, 143));
        QCOMPARE(picture->geometry(), QRect(240, 8, 161, 145));
    }

    void corruptPictureLeavesTheDialogWithoutIt()
    {
        const QByteArray good = TForm2::picture();
        QByteArray damaged = good;
        damaged[damaged.size() / 2] = '\xff';
        damaged[damaged.size() / 2 + 1] = '\xd9'; // an end-of-image marker mid-stream
        // Covers data that breaks off, ends early inside, was never a JPEG, stops within its first
        // bytes, or is empty. A partly decoded image is not accepted either: the result has to be
        // null.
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
        // text() returns the string as it was set, so an ampersand doubled to escape a shortcut
        // would fail here.
        QCOMPARE(dialog.findChild<QLabel*>("Label2")->text(), QStringLiteral("R&T Lumetra GmbH"));
        QCOMPARE(dialog.findChild<QLabel*>("l_and")->text(), QStringLiteral("&"));
        QCOMPARE(dialog.size(), QSize(409, 207));
        dialog.setTitle(QStringLiteral("USB - Linkpanel V1.15"));
        QCOMPARE(dialog.findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("USB - Linkpanel V1.15"));
    }

    void lettersGoOnFromWhereTheyStoppedAfterReopening()
    {
        TForm2 dialog;
        const auto* letterR = dialog.findChild<QLabel*>("l_R");
        const auto* ampersand = dialog.findChild<QLabel*>("l_and");
        const auto* letterT = dialog.findChild<QLabel*>("l_T");
        auto* ok = dialog.findChild<QPushButton*>("Button1");
        // Connected after the dialog's own handler: runs once each step has been drawn.
        int steps = 0;
        // Compared with the running total of steps, not with those of one showing. 0 never
        // matches, because steps is raised before the comparison.
        int closeAfter = 0;
        std::vector<std::array<QPoint, 3>> seen;
        connect(&dialog.Timer1, &QTimer::timeout, &dialog, [&] {
            ++steps;
            seen.push_back({letterR->pos(), ampersand->pos(), letterT->pos()});
            if (steps == closeAfter)
                ok->click();
        });
        // As the menus show it: timer on, modal showing, timer off.
        const auto show = [&](int until) {
            closeAfter = until;
            dialog.Timer1.start();
            dialog.exec();
            dialog.Timer1.stop();
        };
        show(5);
        QCOMPARE(steps, 5);
        // Closed with the title bar's button this time.
        QTimer::singleShot(150, &dialog, [&] { dialog.close(); });
        show(0);
        const int secondShowing = steps;
        // The total must have grown past the first showing's 5, or the second showing drew nothing
        // and the comparison below would prove little.
        QVERIFY(secondShowing > 5);
        show(secondShowing + 1);
        // Closing on the very next step shows that reopening adds exactly one frame per tick.
        QCOMPARE(steps, secondShowing + 1);

        // Every step drawn is the next of one animation that ran on across the showings.
        LogoAnimation expected;
        // The animation is fed the size including the window frame; the client size would give
        // other places wherever a frame is drawn.
        const QRect outer = dialog.frameGeometry();
        for (int k = 0; k < steps; ++k) {
            const LogoFrame frame = expected.step(outer.width(), outer.height());
            const std::array<QPoint, 3> places{QPoint(frame.r.left, frame.r.top),
                                               QPoint(frame.ampersand.left, frame.ampersand.top),
                                               QPoint(frame.t.left, frame.t.top)};
            QCOMPARE(seen[static_cast<std::size_t>(k)], places);
        }
        // Guards against a run in which the letters never moved.
        QVERIFY(seen.back()[1] != seen.front()[1]);
    }

    void opensCentredFirstThenWhereTheUserLeftIt()
    {
        TForm2 dialog;
        QPoint firstCentre;
        QPoint whereLeft;
        // Started before exec(), fires inside it. The inner timer allows another 100 ms for the
        // move to be reported back before the position is read and the dialog closed.
        QTimer::singleShot(50, &dialog, [&] {
            firstCentre = dialog.frameGeometry().center();
            // As a window manager moves it: not through the widget, so Qt does not know.
            dialog.windowHandle()->setFramePosition(QPoint(37, 41));
            QTimer::singleShot(100, &dialog, [&] {
                whereLeft = dialog.frameGeometry().topLeft();
                dialog.close();
            });
        });
        dialog.exec();
        const QPoint screenCentre = dialog.screen()->availableGeometry().center();
#ifdef Q_OS_WIN
        // Qt's dialogs make room for a title bar there, which the offscreen platform lacks.
        constexpr int kSlack = 40;
#else
        constexpr int kSlack = 2;
#endif
        // manhattanLength() adds the horizontal and vertical distance, so the slack covers both
        // together.
        QVERIFY2((firstCentre - screenCentre).manhattanLength() <= kSlack,
                 qPrintable(QStringLiteral("first centre %1,%2, screen centre %3,%4")
                                .arg(firstCentre.x())
                                .arg(firstCentre.y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));
        QCOMPARE(whereLeft, QPoint(37, 41));

        QPoint whereShown;
        QTimer::singleShot(50, &dialog, [&] {
            whereShown = dialog.frameGeometry().topLeft();
            dialog.close();
        });
        dialog.exec();
        // The same dialog object is shown again; without a remembered position it would be back at
        // the centre.
        QCOMPARE(whereShown, whereLeft);
    }
};

// Supplies main() with the application object. As the Q_OBJECT class stands in a source file, its
// moc file is included after it.
QTEST_MAIN(TForm2Test)
#include "tform2_test.moc"
