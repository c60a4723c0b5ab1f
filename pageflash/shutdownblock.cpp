#include "shutdownblock.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace pageflash {

#ifdef Q_OS_WIN
void holdShutdownReason(QWidget& window, const QString& reason)
{
    ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window.winId()),
                              reinterpret_cast<const wchar_t*>(reason.utf16()));
}

void releaseShutdownReason(QWidget& window)
{
    ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(window.winId()));
}
#else
void holdShutdownReason(QWidget&, const QString&) {}
void releaseShutdownReason(QWidget&) {}
#endif

} // namespace pageflash
