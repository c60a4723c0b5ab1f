#pragma once

#include "childprocess.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// A ferrolink-sim process whose runtime directory is a temporary one; killed when it goes.
class SimulatorProcess
{
public:
    static constexpr int kStartMs = 5000;

    explicit SimulatorProcess(const QString& runtimeDir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(FERROLINK_SIM));
        endWithTest(m_process);
    }
    ~SimulatorProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts it and waits for the line that says it offers what readyText names ("master
    // module at", "serial module at"); false when it did not come. That line is kept.
    bool start(const QStringList& arguments, const QString& readyText = "master module at")
    {
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(kStartMs))
            return false;
        while (m_process.state() == QProcess::Running) {
            while (m_process.canReadLine()) {
                m_readyLine = QString::fromLocal8Bit(m_process.readLine()).trimmed();
                if (m_readyLine.contains(readyText))
                    return true;
            }
            m_process.waitForReadyRead(kStartMs);
        }
        return false;
    }

    const QString& readyLine() const { return m_readyLine; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_readyLine;
};
