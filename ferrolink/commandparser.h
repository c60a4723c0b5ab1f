#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <optional>

namespace ferrolink {

// One command's options with --help, parsed from the words after the command's name.
class CommandParser
{
public:
    // command: the words naming the command ("list", "image check"); syntax: what follows it
    // in the usage line.
    CommandParser(const QString& command, const QString& description, const QString& syntax);

    QCommandLineParser& parser() { return m_parser; }

    // Parses the words. Returns an exit code when the command is over already: after --help
    // (0) or wrong usage (2, with the error and the usage on standard error).
    std::optional<int> parse(const QStringList& words);
    // parse(), for a command that takes options only: an argument is wrong usage (2).
    std::optional<int> parseOptionsOnly(const QStringList& words);

    const QString& command() const { return m_command; }

private:
    QCommandLineParser m_parser;
    QString m_command;
    QString m_usage;
    QCommandLineOption m_help;
};

// The exit codes as --help lists them.
extern const char kExitCodes[];

// Prints "ferrolink: <text>" on standard error.
void printError(const QString& text);
// Prints "ferrolink <command>: <text>" and a hint at --help on standard error; returns 2.
int usageError(const QString& command, const QString& text);

// A number of seconds in (0, limit]; empty when the text is none.
std::optional<double> secondsValue(const QString& text, double limit);
// A whole number in [least, most]; empty when the text is none.
std::optional<int> wholeNumber(const QString& text, int least, int most);

} // namespace ferrolink
