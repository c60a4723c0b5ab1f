/*
 * Passes written data straight to descriptor 1, repeating until the whole block is out, and keeps
 * the text of the first error.
 */
#include "standardoutput.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ferrolink {

namespace {

qint64 writeToDescriptor(const char* data, qint64 size)
{
#ifdef Q_OS_WIN
    return ::_write(1, data, static_cast<unsigned>(size));
#else
    return ::write(STDOUT_FILENO, data, static_cast<size_t>(size));
#endif
}

} // namespace

StandardOutput& StandardOutput::instance()
{
    static StandardOutput output;
    return output;
}

StandardOutput::StandardOutput()
{
    // Unbuffered, so a failure shows in the write that caused it.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 StandardOutput::readData(char*, qint64)
{
    return -1;
}

qint64 StandardOutput::writeData(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = writeToDescriptor(data + done, size - done);
        // A signal interrupted the call before any byte was taken.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (m_failure.isEmpty())
                m_failure =
                    QString::fromLocal8Bit(n < 0 ? std::strerror(errno) : "nothing written");
            return -1;
        }
        // A write may take less than asked: after 60 of 100 bytes, the next one starts at byte 60.
        done += n;
    }
    return done;
}

} // namespace ferrolink
