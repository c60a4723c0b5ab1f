/*
 * Checks the window that setupUi() builds, with no form code running, against tables of expected
 * positions, texts, fonts, ranges and tab order, and then the two custom widgets CircleShape and
 * UpDownArrows on their own. One window is built in initTestCase() and shared by the tests that
 * follow, so a test that changes a value, a text or the open page puts it back. Most data tables
 * use a control's object name as the row tag, and the test finds the control by that tag. The
 * widget tests create fresh instances and leave the shared window alone.
 */
#include "circleshape.h"
#include "ui_tform1.h"
#include "updownarrows.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QToolBar>
#include <QtTest>
#include <utility>
#include <vector>

using linkpanel::CircleShape;
using linkpanel::UpDownArrows;

namespace {

// One control of the main window: where it sits and the text it shows (null: none).
struct Placement
{
    // Serves as both the object name to look up and the tag of the data row, so it must be unique
    // in the table.
    const char* name;
    // The full class name with its namespace, as the meta-object reports it.
    const char* className;
    const char* parent;
    // Relative to the direct parent, not to the window. Label19 at (8, 24) in GroupBox4, itself at
    // (120, 40) in Panel2, therefore lies at (128, 64) in Panel2.
    QRect rect;
    // Read as UTF-8, because some texts hold characters such as "ä" and "°".
    const char* text;
};

// A control that moves, or gets another parent or start text in the form file, needs its row
// changed here too. The number of QLabel rows is also checked, in labelsAreTopLeftWithoutWrap().
const Placement kPlacements[] = {
    {"PageControl1", "QTabWidget", "centralwidget", {4, 0, 545, 353}, nullptr},
    {"b_Exit", "QPushButton", "centralwidget", {474, 360, 75, 33}, "Beenden"},
    {"StaticText1", "QLabel", "centralwidget", {8, 368, 188, 24}, "Device nicht gefunden!"},
    {"Panel2", "QFrame", "TabSheet1", {8, 16, 249, 233}, nullptr},
    {"Label11", "QLabel", "Panel2", {8, 12, 109, 20}, "Mastermodul:"},
    {"GroupBox3", "QGroupBox", "Panel2", {8, 40, 105, 121}, "Digitale I/Os"},
    {"cb_MasterDo1", "QCheckBox", "GroupBox3", {9, 16, 81, 25}, "Digital Out 1"},
    {"cb_MasterDo2", "QCheckBox", "GroupBox3", {9, 40, 81, 17}, "Digital Out 2"},
    {"s_MasterDi1", "linkpanel::CircleShape", "GroupBox3", {8, 64, 16, 16}, nullptr},
    {"s_MasterDi2", "linkpanel::CircleShape", "GroupBox3", {8, 88, 16, 16}, nullptr},
    {"Label17", "QLabel", "GroupBox3", {32, 66, 50, 13}, "Digital In 1"},
    {"Label18", "QLabel", "GroupBox3", {32, 90, 50, 13}, "Digital In 2"},
    {"GroupBox4", "QGroupBox", "Panel2", {120, 40, 121, 121}, "Analoge Kanäle"},
    {"Label19", "QLabel", "GroupBox4", {8, 24, 39, 13}, "Kanal 1:"},
    {"Label20", "QLabel", "GroupBox4", {8, 56, 39, 13}, "Kanal 2:"},
    {"Label21", "QLabel", "GroupBox4", {8, 88, 36, 13}, "Kanal 3"},
    {"l_MasterAD1", "QLabel", "GroupBox4", {56, 24, 39, 13}, "Kanal 1:"},
    {"l_MasterAD2", "QLabel", "GroupBox4", {56, 56, 39, 13}, "Kanal 1:"},
    {"l_MasterAD3", "QLabel", "GroupBox4", {56, 88, 39, 13}, "Kanal 1:"},
    {"Label12", "QLabel", "Panel2", {8, 169, 57, 13}, "RSSI Level:"},
    {"g_MasterRSSI", "QProgressBar", "Panel2", {72, 168, 169, 17}, "0%"},
    {"Label13", "QLabel", "Panel2", {8, 192, 70, 13}, "Sendeleistung:"},
    {"l_MasterPower", "QLabel", "Panel2", {88, 192, 12, 13}, "15"},
    {"tb_MasterPower", "linkpanel::TrackBar", "Panel2", {112, 192, 129, 16}, nullptr},
    {"Label16", "QLabel", "Panel2", {8, 212, 81, 13}, "Chip-Temperatur:"},
    {"l_MasterTemp", "QLabel", "Panel2", {92, 212, 20, 13}, "0 °C"},
    {"Panel1", "QFrame", "TabSheet1", {280, 16, 249, 233}, nullptr},
    {"Label1", "QLabel", "Panel1", {8, 12, 169, 20}, "Adresse Slavemodul:"},
    {"l_SlaveAdress", "QLabel", "Panel1", {192, 12, 11, 20}, "1"},
    {"ud_SlaveAdress", "linkpanel::UpDownArrows", "Panel1", {224, 8, 17, 33}, nullptr},
    {"GroupBox1", "QGroupBox", "Panel1", {8, 48, 105, 121}, "Digitale I/Os"},
    {"cb_SlaveDo1", "QCheckBox", "GroupBox1", {9, 16, 81, 25}, "Digital Out 1"},
    {"cb_SlaveDo2", "QCheckBox", "GroupBox1", {9, 40, 81, 17}, "Digital Out 2"},
    {"s_SlaveDi1", "linkpanel::CircleShape", "GroupBox1", {8, 64, 16, 16}, nullptr},
    {"s_SlaveDi2", "linkpanel::CircleShape", "GroupBox1", {8, 88, 16, 16}, nullptr},
    {"Label2", "QLabel", "GroupBox1", {32, 66, 50, 13}, "Digital In 1"},
    {"Label3", "QLabel", "GroupBox1", {32, 90, 50, 13}, "Digital In 2"},
    {"GroupBox2", "QGroupBox", "Panel1", {120, 48, 121, 121}, "Analoge Kanäle"},
    {"Label8", "QLabel", "GroupBox2", {8, 24, 39, 13}, "Kanal 1:"},
    {"Label9", "QLabel", "GroupBox2", {8, 56, 39, 13}, "Kanal 2:"},
    {"Label10", "QLabel", "GroupBox2", {8, 88, 36, 13}, "Kanal 3"},
    {"l_SlaveAD1", "QLabel", "GroupBox2", {56, 24, 39, 13}, "Kanal 1:"},
    {"l_SlaveAD2", "QLabel", "GroupBox2", {56, 56, 39, 13}, "Kanal 1:"},
    {"l_SlaveAD3", "QLabel", "GroupBox2", {56, 88, 39, 13}, "Kanal 1:"},
    {"Label4", "QLabel", "Panel1", {8, 177, 57, 13}, "RSSI Level:"},
    {"g_SlaveRSSI", "QProgressBar", "Panel1", {72, 176, 169, 17}, "0%"},
    {"Label5", "QLabel", "Panel1", {8, 200, 70, 13}, "Sendeleistung:"},
    {"l_SlavePower", "QLabel", "Panel1", {80, 200, 12, 13}, "15"},
    {"Label7", "QLabel", "Panel1", {120, 200, 81, 13}, "Chip-Temperatur:"},
    {"l_SlaveTemp", "QLabel", "Panel1", {204, 200, 20, 13}, "0 °C"},
    {"b_Start", "QPushButton", "TabSheet1", {280, 272, 73, 33}, "Start"},
    {"Memo1", "QPlainTextEdit", "TabSheet2", {4, 4, 529, 288}, nullptr},
    {"Edit1", "QLineEdit", "TabSheet2", {4, 298, 529, 23}, "Bitte Befehl eingeben..."},
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Public so that a test can set it back to 0 and count only the paints after a certain step.
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // The base class returns false, so the event goes on to the widget and it still paints
        // itself.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The main window as the form file builds it, before any form code touches it.
class TForm1LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before all other slots; the tests on the form depend on the window it
    // builds. A slot ending in _data fills the table for the slot of the same name, which then
    // runs once per row.
    void initTestCase();

    void windowIsClientAreaBelowMenuBar();
    void controlsSitWhereTheLayoutPutsThem_data();
    void controlsSitWhereTheLayoutPutsThem();
    void pagesAreAutomatikThenManuell();
    void fontsHaveTheLayoutHeights_data();
    void fontsHaveTheLayoutHeights();
    void staticTextsFitTheirRectangles_data();
    void staticTextsFitTheirRectangles();
    void checkStatesAtStart_data();
    void checkStatesAtStart();
    void rangesAndPositions_data();
    void rangesAndPositions();
    void trackBarStepsByTwoWithTicksEveryThree();
    void gaugesShowCentredPercentage();
    void consoleIsReadOnlyWithVerticalScrollBarOnly();
    void commandLineTakesAtMost55Characters();
    void labelsAreTopLeftWithoutWrap();
    void tabVisitsEachParentsChildrenInOrder_data();
    void tabVisitsEachParentsChildrenInOrder();
    void mainMenuHoldsProgrammAndInfo();
    void popupActionsAreCheckableAndUnattached();

    void circleIsFilledInsideBlackOutline();
    void circleRepaintsWhenFillChanges();
    void circleStartsWithButtonFace();
    void arrowsStepPositionAndAlwaysSignal_data();
    void arrowsStepPositionAndAlwaysSignal();
    void arrowSettersClamp_data();
    void arrowSettersClamp();

private:
    // Searches the whole tree below the window, not just direct children, and gives null when no
    // widget has that name. Actions are not widgets and cannot be found this way.
    QWidget* widget(const char* name) { return m_window.findChild<QWidget*>(QLatin1String(name)); }

    QMainWindow m_window;
    // Holds plain pointers to the controls; the widgets themselves belong to m_window's object
    // tree.
    Ui::TForm1 m_ui;
};

void TForm1LayoutTest::initTestCase()
{
    // Must come before show(), so that the menu bar and central widget exist when the window is
    // first laid out. Geometry is only read after the window is exposed.
    m_ui.setupUi(&m_window);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TForm1LayoutTest::windowIsClientAreaBelowMenuBar()
{
    QCOMPARE(m_window.objectName(), QStringLiteral("Form1"));
    QCOMPARE(m_window.windowTitle(), QStringLiteral("USB - Linkpanel"));
    QCOMPARE(m_window.centralWidget(), m_ui.centralwidget);
    QCOMPARE(m_ui.centralwidget->size(), QSize(554, 399));
    QCOMPARE(m_window.menuWidget(), m_ui.MainMenu1);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A menu bar 22 pixels
    // high at y = 0 has bottom 21, and the central widget must start at 22.
    QCOMPARE(m_ui.centralwidget->y(), m_ui.MainMenu1->geometry().bottom() + 1);
    // The height of the menu bar depends on style and font, so it is measured. Only the 399 pixels
    // below it are fixed by the layout.
    QCOMPARE(m_window.size(), QSize(554, m_ui.MainMenu1->height() + 399));
    // Either bar would take height away from the central area.
    QVERIFY(!m_window.findChild<QStatusBar*>());
    QVERIFY(!m_window.findChild<QToolBar*>());
}

void TForm1LayoutTest::controlsSitWhereTheLayoutPutsThem_data()
{
    // The columns must be added in the order in which the rows stream their values below.
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");
    // A null text turns into a null QString, which tells the test to skip the text check for that
    // control.
    for (const Placement& p : kPlacements)
        QTest::newRow(p.name) << QString::fromLatin1(p.className) << QString::fromLatin1(p.parent)
                              << p.rect << (p.text ? QString::fromUtf8(p.text) : QString());
}

void TForm1LayoutTest::controlsSitWhereTheLayoutPutsThem()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(QString, text);

    QWidget* control = widget(QTest::currentDataTag());
    QVERIFY(control);
    // Compares the exact class, so a plain QSlider in place of linkpanel::TrackBar fails although
    // it is its base in behaviour and look.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), rect);
    // Nothing may hang over the edge of its parent (a tab page is smaller than its tab widget).
    QVERIFY2(control->parentWidget()->rect().contains(rect),
             qPrintable(QStringLiteral("parent is only %1 x %2")
                            .arg(control->parentWidget()->width())
                            .arg(control->parentWidget()->height())));
    // Tests for null and not for empty, so a row with "" would still demand an empty text.
    if (!text.isNull()) {
        // Group boxes keep their caption in "title". The other controls with a text in the table
        // offer "text", and for the progress bars that is the formatted value, "0%" at the start.
        const char* property = qobject_cast<QGroupBox*>(control) ? "title" : "text";
        QCOMPARE(control->property(property).toString(), text);
    }
}

void TForm1LayoutTest::pagesAreAutomatikThenManuell()
{
    QCOMPARE(m_ui.PageControl1->count(), 2);
    QCOMPARE(m_ui.PageControl1->widget(0), m_ui.TabSheet1);
    QCOMPARE(m_ui.PageControl1->widget(1), m_ui.TabSheet2);
    QCOMPARE(m_ui.PageControl1->tabText(0), QStringLiteral("Automatik"));
    QCOMPARE(m_ui.PageControl1->tabText(1), QStringLiteral("Manuell"));
    // The start page must be the first one. The tab order test opens other pages and returns to
    // index 0 for this reason.
    QCOMPARE(m_ui.PageControl1->currentIndex(), 0);
}

void TForm1LayoutTest::fontsHaveTheLayoutHeights_data()
{
    // Heights are in pixels, not points, so the expected numbers do not depend on the screen's
    // resolution.
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("fixedPitch");
    QTest::newRow("Label11") << 16 << true << false;
    QTest::newRow("Label1") << 16 << true << false;
    QTest::newRow("l_SlaveAdress") << 16 << true << false;
    QTest::newRow("StaticText1") << 16 << true << false;
    QTest::newRow("Label13") << 11 << false << false;
    QTest::newRow("cb_SlaveDo1") << 11 << false << false;
    QTest::newRow("b_Exit") << 11 << false << false;
    QTest::newRow("Memo1") << 8 << false << true;
    QTest::newRow("Edit1") << 11 << false << true;
}

void TForm1LayoutTest::fontsHaveTheLayoutHeights()
{
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, fixedPitch);

    // QFontInfo describes the font the system really uses, while QFont only holds the request. A
    // substitute with another height, weight or pitch therefore shows up here.
    const QFontInfo info(widget(QTest::currentDataTag())->font());
    QCOMPARE(info.pixelSize(), pixelSize);
    QCOMPARE(info.bold(), bold);
    QCOMPARE(info.fixedPitch(), fixedPitch);
}

void TForm1LayoutTest::staticTextsFitTheirRectangles_data()
{
    QTest::addColumn<QString>("name");
    // Controls whose size stays as the layout has it; plain labels size themselves to their
    // text in the running window.
    for (const char* name : {"StaticText1", "Label11", "Label1", "cb_MasterDo1", "cb_MasterDo2",
                             "cb_SlaveDo1", "cb_SlaveDo2", "b_Exit", "b_Start"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TForm1LayoutTest::staticTextsFitTheirRectangles()
{
    QFETCH(QString, name);
    QWidget* control = widget(name.toLatin1().constData());
    QVERIFY(control);
    // Takes the text from the control itself, so a longer caption in the form file is measured
    // without a change here.
    const QString text = control->property("text").toString();
    const QFontMetrics metrics(control->font());
    // The space one line of text needs: the advance width of the whole string and the full line
    // height of the font.
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    // Excludes frame and margins. For a check box this is still too generous, so it is replaced
    // below.
    QSize room = control->contentsRect().size();
    if (auto* checkBox = qobject_cast<QCheckBox*>(control)) {
        // The text gets what the indicator leaves of the box.
        QStyleOptionButton option;
        option.initFrom(checkBox);
        option.text = text;
        // The style decides how wide the indicator and its gap are. Of the 81 pixels of
        // cb_MasterDo1, only the part that the style assigns to the contents counts as room for
        // "Digital Out 1".
        room = checkBox->style()
                   ->subElementRect(QStyle::SE_CheckBoxContents, &option, checkBox)
                   .size();
    }
    // The message names the font family in use, since a substitute font with wider letters is a
    // likely cause of a text that no longer fits.
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("\"%1\" needs %2 x %3 px in \"%4\", has %5 x %6")
                            .arg(text)
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(QFontInfo(control->font()).family())
                            .arg(room.width())
                            .arg(room.height())));
}

void TForm1LayoutTest::checkStatesAtStart_data()
{
    QTest::addColumn<bool>("checked");
    // The output check boxes start checked.
    for (const char* name : {"cb_MasterDo1", "cb_MasterDo2", "cb_SlaveDo1", "cb_SlaveDo2"})
        QTest::newRow(name) << true;
    // These are actions for the update interval; none of them is chosen yet when the window has
    // just been built.
    for (const char* name : {"N11", "N21", "N31", "N5s1"})
        QTest::newRow(name) << false;
}

void TForm1LayoutTest::checkStatesAtStart()
{
    QFETCH(bool, checked);
    // Looks for any QObject, because the table mixes check boxes with actions.
    QObject* item = m_window.findChild<QObject*>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(item);
    // Check boxes and actions share no class with these members, but both have the properties
    // "checkable" and "checked", so one test can read either.
    QVERIFY(item->property("checkable").toBool());
    QCOMPARE(item->property("checked").toBool(), checked);
}

void TForm1LayoutTest::rangesAndPositions_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    // The arrows call their value "position" where the sliders and gauges say "value", so each row
    // names the property to read.
    QTest::addColumn<QByteArray>("valueProperty");
    QTest::addColumn<int>("value");
    QTest::newRow("g_MasterRSSI") << 0 << 100 << QByteArray("value") << 0;
    QTest::newRow("g_SlaveRSSI") << 0 << 100 << QByteArray("value") << 0;
    QTest::newRow("tb_MasterPower") << 0 << 15 << QByteArray("value") << 15;
    // Addresses start at 1; 0 lies outside the range.
    QTest::newRow("ud_SlaveAdress") << 1 << 255 << QByteArray("position") << 1;
}

void TForm1LayoutTest::rangesAndPositions()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QByteArray, valueProperty);
    QFETCH(int, value);

    QWidget* control = widget(QTest::currentDataTag());
    QCOMPARE(control->property("minimum").toInt(), minimum);
    QCOMPARE(control->property("maximum").toInt(), maximum);
    QCOMPARE(control->property(valueProperty.constData()).toInt(), value);
}

void TForm1LayoutTest::trackBarStepsByTwoWithTicksEveryThree()
{
    QSlider* slider = m_ui.tb_MasterPower;
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(slider->tickInterval(), 3);
    // Steps and ticks do not coincide: ticks stand at 0, 3, 6, 9, 12 and 15, while stepping down
    // from 15 gives 13, 11 and so on to 1, and then 0, where the range ends.
    QCOMPARE(slider->singleStep(), 2);
    QCOMPARE(slider->pageStep(), 2);
    // The thumb length is set, not left to the style (Fusion's happens to match here).
    QCOMPARE(slider->property("thumbLength").toInt(), 10);
    // Filled by hand because the slider's own initStyleOption() is protected. The style works out
    // the thumb from these values, so each one that affects its place or size is copied over.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.tickPosition = slider->tickPosition();
    option.subControls = QStyle::SC_SliderHandle;
    const QRect thumb = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                        QStyle::SC_SliderHandle, slider);
    // Confirms that the style in use really applies the thumbLength property checked above.
    QCOMPARE(thumb.width(), 10);
}

void TForm1LayoutTest::gaugesShowCentredPercentage()
{
    for (QProgressBar* gauge : {m_ui.g_MasterRSSI, m_ui.g_SlaveRSSI}) {
        QVERIFY(gauge->isTextVisible());
        // Masks out the vertical part of the alignment, which is not under test.
        QCOMPARE(gauge->alignment() & Qt::AlignHorizontal_Mask, Qt::Alignment(Qt::AlignHCenter));
        gauge->setValue(42);
        // With a range of 0 to 100 the percentage equals the value, so 42 must read "42%".
        QCOMPARE(gauge->text(), QStringLiteral("42%"));
        // The gauges belong to the shared window, so they go back to their start value.
        gauge->setValue(0);
    }
}

void TForm1LayoutTest::consoleIsReadOnlyWithVerticalScrollBarOnly()
{
    QPlainTextEdit* console = m_ui.Memo1;
    QVERIFY(console->isReadOnly());
    // Without wrapping and without a horizontal bar, a long line runs past the right edge and
    // stays a single line on screen.
    QCOMPARE(console->lineWrapMode(), QPlainTextEdit::NoWrap);
    // A bar that is always there keeps the text area equally wide, whether the console is empty or
    // full.
    QCOMPARE(console->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(console->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TForm1LayoutTest::commandLineTakesAtMost55Characters()
{
    QLineEdit* edit = m_ui.Edit1;
    QCOMPARE(edit->text(), QStringLiteral("Bitte Befehl eingeben..."));
    QCOMPARE(edit->maxLength(), 55);
    // Kept and put back at the end, because other tests expect this text in the shared window.
    const QString initial = edit->text();
    // The start text already takes 24 of the 55 characters; left in place, it would leave room for
    // only 31 of the typed ones.
    edit->clear();
    QTest::keyClicks(edit, QString(60, QLatin1Char('x')));
    QCOMPARE(edit->text(), QString(55, QLatin1Char('x')));
    edit->setText(initial);
}

void TForm1LayoutTest::labelsAreTopLeftWithoutWrap()
{
    // The channel fields later show values over two lines; they must start at the top.
    const QList<QLabel*> labels = m_window.findChildren<QLabel*>();
    // Equals the number of QLabel rows in kPlacements. A label added to or removed from the form
    // changes this number as well.
    QCOMPARE(labels.size(), 30);
    for (const QLabel* label : labels) {
        QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignLeft | Qt::AlignTop));
        QVERIFY(!label->wordWrap());
    }
}

void TForm1LayoutTest::tabVisitsEachParentsChildrenInOrder_data()
{
    // The page that is open during the walk, since controls on a hidden page cannot be reached
    // with Tab.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QStringList>("children");
    // Only children that can take the focus; labels and the status text cannot.
    QTest::newRow("window on Automatik")
        << 0 << "centralwidget" << QStringList{"b_Exit", "PageControl1"};
    // The same result is expected with either page open: whatever takes the focus inside the tab
    // widget counts as PageControl1.
    QTest::newRow("window on Manuell")
        << 1 << "centralwidget" << QStringList{"b_Exit", "PageControl1"};
    QTest::newRow("TabSheet1") << 0 << "TabSheet1" << QStringList{"Panel2", "Panel1", "b_Start"};
    QTest::newRow("Panel2") << 0 << "Panel2" << QStringList{"GroupBox3", "tb_MasterPower"};
    QTest::newRow("GroupBox3") << 0 << "GroupBox3" << QStringList{"cb_MasterDo1", "cb_MasterDo2"};
    // The slave panel has no slider; after its group box, the arrows for the address are next.
    QTest::newRow("Panel1") << 0 << "Panel1" << QStringList{"GroupBox1", "ud_SlaveAdress"};
    QTest::newRow("GroupBox1") << 0 << "GroupBox1" << QStringList{"cb_SlaveDo1", "cb_SlaveDo2"};
    QTest::newRow("TabSheet2") << 1 << "TabSheet2" << QStringList{"Memo1", "Edit1"};
}

void TForm1LayoutTest::tabVisitsEachParentsChildrenInOrder()
{
    QFETCH(int, page);
    QFETCH(QString, parent);
    QFETCH(QStringList, children);

    // Comes before the focus is set, so that the controls of this page are visible and take part
    // in the tab chain.
    m_ui.PageControl1->setCurrentIndex(page);
    m_window.activateWindow();
    // QApplication::focusWidget() gives null while no window of the program is active, and the key
    // presses below need a receiver.
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    // b_Exit sits outside the tab widget, so it is a reachable starting point whichever page is
    // open.
    m_ui.b_Exit->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_ui.b_Exit);

    // Press Tab round the whole window once, as a user would.
    std::vector<QWidget*> visited{m_ui.b_Exit};
    // The limit ends the loop if Tab gets stuck or never comes back to the start.
    for (int presses = 0; presses < 50; ++presses) {
        // Sends each key to the widget that has the focus now, so the walk follows the real chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == m_ui.b_Exit)
            break;
        visited.push_back(QApplication::focusWidget());
    }
    // Tells a completed round apart from a loop that merely ran out of presses.
    QCOMPARE(QApplication::focusWidget(), m_ui.b_Exit);

    // The parent's children in the order Tab first reaches them or something inside them.
    QWidget* parentWidget = widget(parent.toLatin1().constData());
    QStringList reached;
    for (QWidget* focused : visited) {
        QWidget* child = focused;
        // Climbs from the focused widget to the direct child of the parent under test, or to null
        // if it lies elsewhere. For Panel2, cb_MasterDo1 leads up to GroupBox3, whose parent is
        // Panel2, so "GroupBox3" is noted. cb_MasterDo2 leads to the same name and is skipped, and
        // tb_MasterPower is a direct child, so it comes second.
        while (child && child->parentWidget() != parentWidget)
            child = child->parentWidget();
        if (child && !reached.contains(child->objectName()))
            reached << child->objectName();
    }
    // Done before the comparison, because a failing QCOMPARE leaves the function at once and the
    // next test would find the wrong page open.
    m_ui.PageControl1->setCurrentIndex(0);
    QCOMPARE(reached, children);
}

void TForm1LayoutTest::mainMenuHoldsProgrammAndInfo()
{
    const QList<QAction*> bar = m_ui.MainMenu1->actions();
    QCOMPARE(bar.size(), 2);
    // A menu appears in the bar's list as its menuAction(), not as the QMenu itself.
    QCOMPARE(bar.at(0), m_ui.Programm1->menuAction());
    QCOMPARE(m_ui.Programm1->title(), QStringLiteral("Programm"));
    // The history's items stand above "Beenden", set off from it by a line.
    const QList<QAction*> items = m_ui.Programm1->actions();
    // The separator is an action too, so three commands and one line make four.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.at(0), m_ui.Verlauf1);
    QCOMPARE(m_ui.Verlauf1->text(), QStringLiteral("Verlauf..."));
    QCOMPARE(items.at(1), m_ui.Aufzeichnung1);
    QCOMPARE(m_ui.Aufzeichnung1->text(), QStringLiteral("Aufzeichnung starten..."));
    QVERIFY(items.at(2)->isSeparator());
    QCOMPARE(items.at(3), m_ui.Beenden1);
    QCOMPARE(m_ui.Beenden1->text(), QStringLiteral("Beenden"));
    // "Info" is a command on the bar itself, not a menu that opens.
    QCOMPARE(bar.at(1), m_ui.Hilfe1);
    QCOMPARE(m_ui.Hilfe1->text(), QStringLiteral("Info"));
    QVERIFY(!m_ui.Hilfe1->menu());
}

void TForm1LayoutTest::popupActionsAreCheckableAndUnattached()
{
    // Lists the heading entry together with the four intervals. Their texts are compared as UTF-8
    // and include the decimal comma of "0,5 s".
    const std::pair<QAction*, const char*> items[] = {{m_ui.Aktualisierung1, "Aktualisierung alle"},
                                                      {m_ui.N11, "0,5 s"},
                                                      {m_ui.N21, "1 s"},
                                                      {m_ui.N31, "2 s"},
                                                      {m_ui.N5s1, "5 s"}};
    for (const auto& [action, text] : items) {
        QCOMPARE(action->text(), QString::fromUtf8(text));
        // The form code assembles the slave panel's context menu from these.
        QVERIFY(action->associatedObjects().isEmpty());
    }
    // Only the intervals carry a check mark, which checkStatesAtStart() covers; this entry is a
    // plain command.
    QVERIFY(!m_ui.Aktualisierung1->isCheckable());
}

void TForm1LayoutTest::circleIsFilledInsideBlackOutline()
{
    CircleShape shape;
    shape.resize(16, 16);
    shape.setFillColor(Qt::red);
    // grab() renders the widget into a pixmap without showing it, so no window is needed here.
    const QImage image = shape.grab().toImage();
    // Tells the dark outline from the fill by brightness on a scale of 0 to 255. Pure red has a
    // qGray of 87, well above 48, so the fill cannot pass for outline, while softened edge pixels
    // still may be a little lighter than black.
    const auto isOutline = [&](int x, int y) { return qGray(image.pixel(x, y)) < 48; };
    QCOMPARE(image.pixelColor(8, 8), QColor(Qt::red));
    // The outline touches all four edges, antialiased.
    QVERIFY(isOutline(0, 8));
    QVERIFY(isOutline(15, 8));
    QVERIFY(isOutline(8, 0));
    QVERIFY(isOutline(8, 15));
    // The corners lie outside the circle.
    QVERIFY(image.pixelColor(0, 0) != QColor(Qt::red));
    // A dark corner would mean that a square frame was drawn instead of a circle.
    QVERIFY(!isOutline(0, 0));
}

void TForm1LayoutTest::circleRepaintsWhenFillChanges()
{
    CircleShape shape;
    PaintCounter counter;
    // Installed before show(), so that the first paint is counted as well.
    shape.installEventFilter(&counter);
    shape.resize(16, 16);
    shape.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shape));
    // Waits for the first paint before the counter is reset. Otherwise that paint could arrive
    // later and be taken for the one caused by the new colour.
    QTRY_VERIFY(counter.count > 0);
    counter.count = 0;
    shape.setFillColor(Qt::green);
    // Polls, since a repaint may be delivered only once the event loop runs again.
    QTRY_VERIFY(counter.count > 0);
    QCOMPARE(shape.fillColor(), QColor(Qt::green));
}

void TForm1LayoutTest::circleStartsWithButtonFace()
{
    CircleShape shape;
    // Compares with the widget's own palette, so the test holds under any colour scheme.
    QCOMPARE(shape.fillColor(), shape.palette().color(QPalette::Button));
    // The indicators on the form must start the same way, which shows that the form file sets no
    // other colour.
    for (CircleShape* indicator :
         {m_ui.s_MasterDi1, m_ui.s_MasterDi2, m_ui.s_SlaveDi1, m_ui.s_SlaveDi2})
        QCOMPARE(indicator->fillColor(), indicator->palette().color(QPalette::Button));
}

void TForm1LayoutTest::arrowsStepPositionAndAlwaysSignal_data()
{
    QTest::addColumn<int>("start");
    // "up" and "down" are the object names of the child widgets to click, while "key up" and "key
    // down" stand for key presses.
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");
    QTest::addColumn<UpDownArrows::Button>("button");
    QTest::newRow("up from 1") << 1 << "up" << 2 << UpDownArrows::Button::Up;
    // At the limit the position stays at 255, but the click must still be signalled.
    QTest::newRow("up at maximum") << 255 << "up" << 255 << UpDownArrows::Button::Up;
    QTest::newRow("down from 10") << 10 << "down" << 9 << UpDownArrows::Button::Down;
    QTest::newRow("down at minimum") << 1 << "down" << 1 << UpDownArrows::Button::Down;
    QTest::newRow("Up key") << 7 << "key up" << 8 << UpDownArrows::Button::Up;
    QTest::newRow("Down key at minimum") << 1 << "key down" << 1 << UpDownArrows::Button::Down;
}

void TForm1LayoutTest::arrowsStepPositionAndAlwaysSignal()
{
    QFETCH(int, start);
    QFETCH(QString, input);
    QFETCH(int, expected);
    QFETCH(UpDownArrows::Button, button);

    UpDownArrows arrows;
    arrows.resize(17, 33);
    // The range is set before the position because setPosition() clamps to it. With the initial
    // maximum of 100, which the clamp rows below rely on, a start of 255 would be cut to 100.
    arrows.setMinimum(1);
    arrows.setMaximum(255);
    arrows.setPosition(start);
    arrows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arrows));

    // Records the button together with the position read while the signal is being handled, which
    // shows whether the step came before the signal.
    std::vector<std::pair<UpDownArrows::Button, int>> signalled;
    connect(&arrows, &UpDownArrows::clicked, this, [&](UpDownArrows::Button clicked) {
        signalled.emplace_back(clicked, arrows.position());
    });
    // Keys go to the control itself, but a click must land on the child widget for that direction.
    if (input == QLatin1String("key up"))
        QTest::keyClick(&arrows, Qt::Key_Up);
    else if (input == QLatin1String("key down"))
        QTest::keyClick(&arrows, Qt::Key_Down);
    else
        QTest::mouseClick(arrows.findChild<QWidget*>(input), Qt::LeftButton);

    QCOMPARE(arrows.position(), expected);
    // One press gives exactly one signal, including at the ends of the range.
    QCOMPARE(signalled.size(), std::size_t{1});
    QCOMPARE(signalled.front().first, button);
    // Listeners read the stepped position.
    QCOMPARE(signalled.front().second, expected);
}

void TForm1LayoutTest::arrowSettersClamp_data()
{
    // Setter calls in order ("minimum 1", "maximum 255", "position 0"), then the outcome.
    QTest::addColumn<QStringList>("calls");
    // The outcome columns hold the state after the last call only. Rows that set just one limit
    // rely on the initial range of 0 to 100 and position 0.
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::newRow("position below range")
        << QStringList{"minimum 1", "maximum 255", "position 0"} << 1 << 255 << 1;
    QTest::newRow("position above range")
        << QStringList{"minimum 1", "maximum 255", "position 300"} << 1 << 255 << 255;
    QTest::newRow("position inside range")
        << QStringList{"minimum 1", "maximum 255", "position 128"} << 1 << 255 << 128;
    // The maximum is never set here, so the expected 100 is the initial one. Position 5 falls
    // below the new minimum and moves up to 10.
    QTest::newRow("raising minimum drags position")
        << QStringList{"position 5", "minimum 10"} << 10 << 100 << 10;
    // Position 200 is valid up to 255 and is pulled down to 100 together with the maximum. The
    // minimum stays at its initial 0.
    QTest::newRow("lowering maximum drags position")
        << QStringList{"maximum 255", "position 200", "maximum 100"} << 0 << 100 << 100;
    // The limit set last wins: 60 lifts the maximum from 50 to 60, and the position, never set,
    // follows from 0 to 60.
    QTest::newRow("minimum above maximum raises maximum")
        << QStringList{"maximum 50", "minimum 60"} << 60 << 60 << 60;
    // The other way round: a maximum of 10 pushes the minimum down from 20 and takes the position
    // from 30 with it, so all three end at 10.
    QTest::newRow("maximum below minimum lowers minimum")
        << QStringList{"minimum 20", "position 30", "maximum 10"} << 10 << 10 << 10;
}

void TForm1LayoutTest::arrowSettersClamp()
{
    QFETCH(QStringList, calls);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, position);

    UpDownArrows arrows;
    for (const QString& call : calls) {
        const QStringList parts = call.split(QLatin1Char(' '));
        // "position 300" becomes the property name "position" and the number 300. setProperty()
        // returns false for a name the class does not declare, so a misspelt call in the table
        // fails here.
        QVERIFY(arrows.setProperty(parts.at(0).toLatin1().constData(), parts.at(1).toInt()));
    }
    QCOMPARE(arrows.minimum(), minimum);
    QCOMPARE(arrows.maximum(), maximum);
    QCOMPARE(arrows.position(), position);
}

// The .moc file included below holds the meta-object code for the test class; it is needed because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TForm1LayoutTest)
#include "tform1_layout_test.moc"
