/*
 * Gives the commands one way to handle help, usage errors and option values. A command adds its
 * options through parser() and then calls parse() or parseOptionsOnly(): a returned value is the
 * exit code to end with, an empty result means carry on.
 */
#include "commandparser.h"

#include "exitcode.h"
#include "standardoutput.h"

#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace ferrolink {

const char kExitCodes[] = R"(
Exit codes:
  0  done
  1  the operation failed
  2  wrong usage
  3  no module or port found
)";

CommandParser::CommandParser(const QString& command, const QString& description,
                             const QString& syntax)
    : m_command(command),
      m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays help."))
{
    // The usage line must stay the first line, because a parse error prints the text only up to
    // its first line break.
    m_usage = QStringLiteral("Usage: ferrolink %1 %2\n%3\n").arg(command, syntax, description);
    m_parser.addOption(m_help);
}

std::optional<int> CommandParser::parse(const QStringList& words)
{
    // Qt takes the first word as the program's name and skips it, so one is put in front.
    if (!m_parser.parse(QStringList{QStringLiteral("ferrolink")} + words)) {
        QTextStream(&StandardOutput::errors())
            << "ferrolink " << m_command << ": " << m_parser.errorText() << '\n'
            << m_usage.left(m_usage.indexOf(QLatin1Char('\n')) + 1);
        return kUsage;
    }
    if (m_parser.isSet(m_help)) {
        // The parser's own usage line would name the program's path and no command.
        const QString options = m_parser.helpText();
        QTextStream(&StandardOutput::instance())
            << m_usage << options.mid(options.indexOf(QLatin1String("\nOptions:"))) << kExitCodes;
        return kDone;
    }
    return std::nullopt;
}

std::optional<int> CommandParser::parseOptionsOnly(const QStringList& words)
{
    // A finished parse comes first, so --help together with a stray argument still shows the help.
    if (const auto done = parse(words))
        return done;
    if (!m_parser.positionalArguments().isEmpty())
        return usageError(
            m_command,
            QStringLiteral("unexpected argument: %1").arg(m_parser.positionalArguments()[0]));
    return std::nullopt;
}

void printError(const QString& text)
{
    QTextStream(&StandardOutput::errors()) << "ferrolink: " << text << '\n';
}

int usageError(const QString& command, const QString& text)
{
    QTextStream(&StandardOutput::errors()) << "ferrolink " << command << ": " << text << '\n'
                                           << "Try 'ferrolink " << command << " --help'.\n";
    return kUsage;
}

std::optional<double> secondsValue(const QString& text, double limit)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > limit)
        return std::nullopt;
    return value;
}

std::optional<int> wholeNumber(const QString& text, int least, int most)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // A number too large for int also clears ok; the 0 that toInt then returns could otherwise lie
    // within the range.
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

} // namespace ferrolink
