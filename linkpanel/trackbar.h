#pragma once

#include <QSlider>
#include <memory>

namespace linkpanel {

// A slider whose thumb has a set length along the groove, as the transmit power control has.
class TrackBar : public QSlider
{
    Q_OBJECT
    Q_PROPERTY(int thumbLength READ thumbLength WRITE setThumbLength)

public:
    explicit TrackBar(QWidget* parent = nullptr);
    ~TrackBar() override;

    int thumbLength() const;
    void setThumbLength(int pixels);

private:
    class ThumbStyle;
    std::unique_ptr<ThumbStyle> m_style;
};

} // namespace linkpanel
