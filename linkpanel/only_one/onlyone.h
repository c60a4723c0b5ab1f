#pragma once

#include <QObject>
#include <QString>
#ifdef Q_OS_WIN
#include <memory>
#else
#include <QLocalServer>
#include <QLockFile>
#endif

namespace linkpanel {

#ifdef Q_OS_WIN
class ApplicationWindow;
#endif

// Keeps the program to one instance: a later start asks the first to come to the front and
// ends. On Windows the first instance holds a named system mutex and a hidden window that the
// later start finds; elsewhere, per user, a lock file and a local server in the directory.
class OnlyOne : public QObject
{
    Q_OBJECT

public:
    // Claims the guard `name` in `directory` (the user's runtime directory in the program;
    // unused on Windows, where the mutex is the system's).
    OnlyOne(const QString& name, const QString& directory, QObject* parent = nullptr);
    ~OnlyOne() override;

    // True when this process holds the guard, or when no guard could be set up at all: only
    // another running instance that holds it makes a start a second one.
    bool isFirstInstance() const { return m_isFirst; }

    // Why this process runs without a guard; empty when it holds one or is the second.
    QString missingGuardReason() const { return m_missingGuardReason; }

    // Second instance: asks the first to show itself. Returns false when no first instance
    // answered (it may still be starting); the caller ends all the same.
    bool activateFirstInstance();

signals:
    // First instance: a later start asked this one to come to the front.
    void activationRequested();

private:
#ifdef Q_OS_WIN
    std::unique_ptr<ApplicationWindow> m_window;
#else
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer m_server;
#endif
    bool m_isFirst = false;
    QString m_missingGuardReason;
};

} // namespace linkpanel
