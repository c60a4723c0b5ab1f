/*
 * Settles at construction whether this process is the first instance, from the claim of an
 * ApplicationWindow, whose callback is passed on as the activationRequested signal.
 */
#include "applicationwindow_win.h"
#include "onlyone.h"
#include "systemmessage.h"

namespace linkpanel {

namespace {
// The title by which one instance finds the other, and the class of its hidden window.
constexpr const char* kApplicationTitle = "Ferrolink Demosoftware";
constexpr const char* kWindowClass = "FerrolinkApplication";
} // namespace

OnlyOne::OnlyOne(const QString& name, const QString& /*directory*/, QObject* parent)
    : QObject(parent),
      m_window(std::make_unique<ApplicationWindow>(name.toStdString(), kWindowClass,
                                                   kApplicationTitle,
                                                   [this] { emit activationRequested(); }))
{
    // Anything but Second counts as first, so NoGuard also sets m_isFirst; m_missingGuardReason
    // then holds the mutex name and the system's error text.
    m_isFirst = m_window->claim() != ApplicationWindow::Claim::Second;
    if (m_window->claim() == ApplicationWindow::Claim::NoGuard)
        m_missingGuardReason =
            QStringLiteral("cannot create the mutex %1: %2")
                .arg(name, QString::fromLocal8Bit(systemMessage(m_window->error())));
}

OnlyOne::~OnlyOne() = default;

bool OnlyOne::activateFirstInstance()
{
    return m_window->activateOther();
}

} // namespace linkpanel
