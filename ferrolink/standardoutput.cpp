#include "standardoutput.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include "consoleoutput_win.h"
#include "systemmessage.h"

#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ferrolink {

StandardOutput& StandardOutput::instance()
{
    static StandardOutput output(1);
    return output;
}

StandardOutput& StandardOutput::errors()
{
    static StandardOutput output(2);
    return output;
}

#ifdef Q_OS_WIN
StandardOutput::StandardOutput(int descriptor)
    : m_console(std::make_unique<ConsoleOutput>(
          ::GetStdHandle(descriptor == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)))
#else
StandardOutput::StandardOutput(int descriptor) : m_descriptor(descriptor)
#endif
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

StandardOutput::~StandardOutput() = default;

qint64 StandardOutput::readData(char*, qint64)
{
    return -1;
}

#ifdef Q_OS_WIN
qint64 StandardOutput::writeData(const char* data, qint64 size)
{
    const unsigned long error =
        m_console->write(std::string_view(data, static_cast<std::size_t>(size)));
    if (error == 0)
        return size;
    if (m_failure.isEmpty())
        m_failure = QString::fromLocal8Bit(linkpanel::systemMessage(error)).trimmed();
    return -1;
}
#else
qint64 StandardOutput::writeData(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = ::write(m_descriptor, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (m_failure.isEmpty())
                m_failure =
                    QString::fromLocal8Bit(n < 0 ? std::strerror(errno) : "nothing written");
            return -1;
        }
        done += n;
    }
    return done;
}
#endif

} // namespace ferrolink
