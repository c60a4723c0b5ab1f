#pragma once

#include "logoanimation.h"

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>

namespace Ui {
class TForm2;
}

namespace common {

// The "Info" dialog both programs show from their menus: name, version, maker, a picture and
// the maker's initials circling in changing greens while the animation timer runs.
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    // logo: the JPEG picture shown top right; a picture that does not decode is left out.
    explicit TForm2(const QByteArray& logo = picture(), QWidget* parent = nullptr);
    ~TForm2() override;

    // The compiled-in picture.
    static QByteArray picture();

    void setTitle(const QString& text);
    // The 20 ms animation timer; the caller runs it while the dialog is shown.
    QTimer Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Scales the picture to the label in the screen's own pixels, so that it stays sharp on
    // displays scaled to 150 % or 200 %.
    void showPicture();

    void Button1Click();
    void Timer1Timer();

    std::unique_ptr<Ui::TForm2> ui;
    QImage m_picture;
    LogoAnimation m_animation;
};

} // namespace common
