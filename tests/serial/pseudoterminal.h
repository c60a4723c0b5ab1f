#pragma once

#include <QByteArray>
#include <QString>
#include <termios.h>

// A pseudo-terminal whose slave side the program opens as its serial port; the test speaks
// through the master side. Both sides start raw, and the slave stays open here so that the
// master does not see a hang-up between the program's opens.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    void write(const QByteArray& bytes);
    // Whatever the program has sent so far; does not wait.
    QByteArray readAvailable();
    // Reads until count bytes have come or timeoutMs has passed, serving the event loop.
    QByteArray readExactly(int count, int timeoutMs = 2000);
    // Like readExactly, but without serving the event loop, so that the program cannot send
    // anything meanwhile.
    QByteArray readWithoutEvents(int count, int timeoutMs = 1000);
    // The terminal settings the program has set on its side.
    termios settings() const;
    // The rate the program has set on its side, in bits per second.
    int baudrate() const;
    // Hangs up on the program, as a pulled adapter would.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
