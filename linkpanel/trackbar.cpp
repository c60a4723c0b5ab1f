#include "trackbar.h"

#include <QProxyStyle>

namespace linkpanel {

// The widget's own style with the slider length replaced: Qt's styles offer no per-widget
// setting for it, and a style sheet would change the whole look of the control.
class TrackBar::ThumbStyle : public QProxyStyle
{
public:
    int length = 0; // 0: the style's own

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_SliderLength && length > 0)
            return length;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

TrackBar::TrackBar(QWidget* parent) : QSlider(parent), m_style(std::make_unique<ThumbStyle>())
{
    setStyle(m_style.get());
}

TrackBar::~TrackBar()
{
    setStyle(nullptr);
}

int TrackBar::thumbLength() const
{
    return m_style->length;
}

void TrackBar::setThumbLength(int pixels)
{
    m_style->length = pixels;
    updateGeometry();
    update();
}

} // namespace linkpanel
