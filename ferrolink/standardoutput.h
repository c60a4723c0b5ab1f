#pragma once

#include <QIODevice>
#include <QString>

namespace ferrolink {

// Standard output as every command writes it: straight to descriptor 1, each write checked.
// The first failed write's reason is kept, so that a command whose output went nowhere (a full
// disk, a closed pipe) does not end as a success. One for the whole run, as the descriptor is.
class StandardOutput : public QIODevice
{
public:
    static StandardOutput& instance();

    // Why a write failed; empty while none did.
    const QString& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    StandardOutput();

    QString m_failure;
};

} // namespace ferrolink
