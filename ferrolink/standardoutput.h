#pragma once

#include <QIODevice>
#include <QString>
#include <memory>

class ConsoleOutput;

namespace ferrolink {

// Standard output and standard error as every command writes them: straight to descriptor 1
// or 2, each write checked (on Windows into a console as text it shows, see ConsoleOutput).
// The first failed write's reason is kept, so that a command whose output went nowhere (a full
// disk, a closed pipe) does not end as a success. One each for the whole run, as the
// descriptors are.
class StandardOutput : public QIODevice
{
public:
    static StandardOutput& instance();
    static StandardOutput& errors();
    ~StandardOutput() override;

    // Why a write failed; empty while none did.
    const QString& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    explicit StandardOutput(int descriptor);

#ifdef Q_OS_WIN
    std::unique_ptr<ConsoleOutput> m_console;
#else
    int m_descriptor;
#endif
    QString m_failure;
};

} // namespace ferrolink
