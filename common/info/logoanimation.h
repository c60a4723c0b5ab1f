#pragma once

namespace common {

// Where one letter of the circling logo goes and its shade of green (0-255).
struct LogoLetter
{
    int left = 0;
    int top = 0;
    int green = 0;
};

// One frame of the logo: the ampersand and the two letters around it.
struct LogoFrame
{
    LogoLetter r;
    LogoLetter ampersand;
    LogoLetter t;
};

// The Info dialog's circling "R&T": three angles kept as 32-bit floats for the whole run, so
// every showing of the dialog continues where the last one stopped.
class LogoAnimation
{
public:
    // One step for a dialog whose outer frame is width x height pixels.
    LogoFrame step(int width, int height);

    float verticalAngle() const { return m_alpha; }
    float horizontalAngle() const { return m_beta; }
    float colourAngle() const { return m_gamma; }

private:
    float m_alpha = 0.0F;
    float m_beta = 0.0F;
    float m_gamma = 0.0F;
};

} // namespace common
