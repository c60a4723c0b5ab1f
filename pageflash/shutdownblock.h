#pragma once

#include <QString>

class QWidget;

namespace pageflash {

// While a window holds a reason, Windows shows it when the user logs off, shuts down or an
// update restarts the computer, and lets the user keep the program running. Does nothing
// elsewhere.
void holdShutdownReason(QWidget& window, const QString& reason);
void releaseShutdownReason(QWidget& window);

} // namespace pageflash
