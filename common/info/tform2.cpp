/*
 * Shows a fixed-size dialog with a scaled picture and three letter labels that a timer moves
 * about. The constructor decodes the picture once and connects Timer1 but does not start it. Each
 * tick advances m_animation by one step and hands the resulting places and greens to paint();
 * Button1 stops the timer before closing the dialog.
 */
#include "tform2.h"

#include "jpegimage.h"
#include "ui_tform2.h"

#include <QFile>

namespace common {

namespace {
constexpr int kClientWidth = 409;
constexpr int kClientHeight = 207;
constexpr int kAnimationIntervalMs = 20;

void paint(QLabel* letter, const LogoLetter& place)
{
    letter->move(place.left, place.top);
    QPalette palette = letter->palette();
    palette.setColor(QPalette::WindowText, QColor(0, place.green, 0));
    letter->setPalette(palette);
}
} // namespace

TForm2::TForm2(const QByteArray& logo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm2>()), m_picture(decodeJpeg(logo))
{
    ui->setupUi(this);
    setFixedSize(kClientWidth, kClientHeight);
    showPicture();

    Timer1.setInterval(kAnimationIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

QByteArray TForm2::picture()
{
    // If the resource cannot be opened, the empty array decodes to a null image and showPicture()
    // leaves the label as it is.
    QFile file(QStringLiteral(":/info/logo.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TForm2::setTitle(const QString& text)
{
    ui->Label1->setText(text);
    ui->Label1->adjustSize();
}

void TForm2::showPicture()
{
    if (m_picture.isNull())
        return;
    const qreal ratio = ui->Image1->devicePixelRatioF();
    // A pixmap already made for this pixel ratio is kept, so showing the dialog again on a like
    // screen costs no scaling.
    if (!ui->Image1->pixmap().isNull() && ui->Image1->pixmap().devicePixelRatio() == ratio)
        return;
    // Scales from the decoded original each time, so changes of screen do not add up to a loss of
    // quality. At a ratio of 1.5 a label 100 wide gets up to 150 pixels, and the ratio set below
    // makes them fill 100 again.
    QPixmap pixmap = QPixmap::fromImage(m_picture.scaled(
        ui->Image1->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    ui->Image1->setPixmap(pixmap);
}

void TForm2::showEvent(QShowEvent* event)
{
    // The dialog may open on another screen than the one it was made for.
    showPicture();
    QDialog::showEvent(event);
}

void TForm2::hideEvent(QHideEvent* event)
{
    // QDialog centres itself on every show unless its position counts as chosen; from the
    // second showing on it opens where it was, also when a window manager moved it there.
    setAttribute(Qt::WA_Moved);
    QDialog::hideEvent(event);
}

void TForm2::Button1Click()
{
    Timer1.stop();
    close();
}

void TForm2::Timer1Timer()
{
    const QRect outer = frameGeometry();
    const LogoFrame frame = m_animation.step(outer.width(), outer.height());
    paint(ui->l_and, frame.ampersand);
    paint(ui->l_R, frame.r);
    paint(ui->l_T, frame.t);
}

} // namespace common
