/*
 * Opens a pseudo-terminal pair and moves bytes through its master side. The master is
 * non-blocking, which lets readAvailable drain it and return; both timed reads repeat that call
 * until they have enough bytes or the deadline passes. They differ in how they wait: one runs the
 * Qt event loop, the other sleeps in poll.
 */
#include "pseudoterminal.h"

#include "terminalspeed.h"

#include <QDeadlineTimer>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    termios raw{};
    // Without raw mode the terminal would echo input and translate line ends, so binary data would
    // not arrive unchanged.
    cfmakeraw(&raw);
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

void PseudoTerminal::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            return;
        // A write may take only part of the bytes, so the next one starts after those already
        // taken.
        done += n;
    }
}

QByteArray PseudoTerminal::readAvailable()
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t n = 0;
    // With nothing left to read, the non-blocking read returns -1 and ends the loop.
    while (m_master >= 0 && (n = ::read(m_master, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    return bytes;
}

QByteArray PseudoTerminal::readExactly(int count, int timeoutMs)
{
    QByteArray bytes;
    const QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < count && !deadline.hasExpired()) {
        QTest::qWait(5);
        // Takes everything waiting, so the result can be longer than count.
        bytes += readAvailable();
    }
    return bytes;
}

QByteArray PseudoTerminal::readWithoutEvents(int count, int timeoutMs)
{
    QByteArray bytes;
    const QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < count && !deadline.hasExpired()) {
        pollfd readable{m_master, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(deadline.remainingTime()));
        bytes += readAvailable();
    }
    return bytes;
}

termios PseudoTerminal::settings() const
{
    // On Linux the master reports the settings made on the slave.
    termios current{};
    ::tcgetattr(m_master, &current);
    return current;
}

int PseudoTerminal::baudrate() const
{
    return sim::terminalBaudrate(m_master);
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Marks it closed, so that the destructor does not close the descriptor again.
    m_master = -1;
}
