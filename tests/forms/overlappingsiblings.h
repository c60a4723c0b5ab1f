#pragma once

#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

// Where a control draws, in its parent's coordinates: a label the pixels it paints, a check
// box its indicator and text, any other control its whole rectangle. The layout gives some
// neighbours touching rectangles (two check boxes a pixel apart); what matters is that nothing
// drawn runs into a neighbour.
inline QRect drawnRect(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // The pixels the label paints over its background, as the font rendered them.
        const QImage image = const_cast<QLabel*>(label)->grab().toImage();
        const QRgb background = image.isNull() ? 0 : image.pixel(0, 0);
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    ink |= QRect(x, y, 1, 1);
        return ink.translated(label->pos());
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QRect contents =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QRect text = box->style()->itemTextRect(
            box->fontMetrics(), contents, Qt::AlignLeft | Qt::AlignVCenter, true, box->text());
        return (indicator | text).translated(box->pos());
    }
    return widget->geometry();
}

// The pairs of visible sibling controls of a window that draw into each other, each named with
// the two controls, where they draw and the font family the window got; empty when none do.
// Controls are the widgets the form names (Qt's own inner widgets are left out); a control on a
// hidden tab page is not visible, so each page is looked at while it is shown.
inline QStringList overlappingSiblings(const QWidget* window)
{
    const auto named = [](const QWidget* widget) {
        return !widget->objectName().isEmpty() &&
               !widget->objectName().startsWith(QLatin1String("qt_")) && !widget->isWindow() &&
               widget->isVisible();
    };
    const auto place = [](const QWidget* widget) {
        const QRect r = drawnRect(widget);
        return QStringLiteral("%1 (draws at %2,%3 %4x%5)")
            .arg(widget->objectName())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    QStringList found;
    QList<const QWidget*> parents = window->findChildren<const QWidget*>();
    parents.prepend(window);
    for (const QWidget* parent : parents) {
        QList<const QWidget*> controls;
        for (const QObject* child : parent->children())
            if (const auto* widget = qobject_cast<const QWidget*>(child); widget && named(widget))
                controls << widget;
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                if (drawnRect(controls[i]).intersects(drawnRect(controls[j])))
                    found << QStringLiteral("%1 overlaps %2 in %3 with font %4")
                                 .arg(place(controls[i]), place(controls[j]), parent->objectName(),
                                      QFontInfo(controls[i]->font()).family());
    }
    return found;
}
