#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace linkpanel {

// Keeps the program to one instance per user: the first instance holds a lock file and a
// local server named after the guard; a later start asks it to come to the front and ends.
class OnlyOne : public QObject
{
    Q_OBJECT

public:
    // Claims the guard `name` in `directory` (the user's runtime directory in the program).
    OnlyOne(const QString& name, const QString& directory, QObject* parent = nullptr);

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
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer m_server;
    bool m_isFirst = false;
    QString m_missingGuardReason;
};

} // namespace linkpanel
