#include "logoanimation.h"

#include <cmath>
#include <numbers>

namespace common {

namespace {
// Green from an angle: trunc(sin(v) x 127) + 128, always 1-255.
int green(double v)
{
    return static_cast<int>(std::trunc(std::sin(v) * 127.0)) + 128;
}

int truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}
} // namespace

LogoFrame LogoAnimation::step(int width, int height)
{
    const double w = width;
    const double h = height;
    const int centreY = truncated(std::sin(m_alpha) * (h * 0.25) + h * 0.5);
    // Half the height, not the width: the ampersand circles left of the dialog's middle.
    const int centreX = truncated(std::cos(m_beta) * (w * 0.2) + h * 0.5);

    m_alpha = static_cast<float>(m_alpha + std::numbers::pi / 120.0);
    m_beta = static_cast<float>(m_beta + std::numbers::pi / 90.0);
    m_gamma = static_cast<float>(m_gamma + std::numbers::pi / 360.0);

    const int dx = truncated(std::sin(m_beta) * 20.0);
    const int dy = truncated(std::cos(m_alpha) * 20.0);

    LogoFrame frame;
    frame.ampersand = {centreX, centreY, green(m_gamma)};
    frame.r = {centreX + dx, centreY + dy, green(m_gamma * m_alpha)};
    frame.t = {centreX - dx, centreY - dy, green(m_gamma * m_beta)};
    return frame;
}

} // namespace common
