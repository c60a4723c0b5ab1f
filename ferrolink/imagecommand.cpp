/*
 * Checks an image file or makes one from a hex dump; the first word picks which, and the rest goes
 * to that command's own parser. Both count their files before opening one, and end with a usage
 * error if the number is wrong. Trouble with reading, content or writing is printed and gives
 * kFailed. The confirmation line comes last, once everything before it has worked.
 */
#include "commandparser.h"
#include "commands.h"
#include "englishtext.h"
#include "exitcode.h"
#include "imagefiles.h"
#include "imagemaker.h"
#include "qfilewrite.h"
#include "standardoutput.h"

#include <QFile>
#include <QTextStream>

namespace ferrolink {

namespace {

// A hex dump has one line per data byte; anything far longer is no dump of an image.
constexpr qint64 kMaxDumpSize = 16 * 1024 * 1024;

int runCheck(const QStringList& words)
{
    CommandParser command(QStringLiteral("image check"),
                          QStringLiteral("Checks an image file (.srd) as Pageflash loads it: "
                                         "exactly 15364 bytes with a matching checksum."),
                          QStringLiteral("FILE"));
    // A value here is the exit code of a command that is already over, so no file is touched.
    if (const auto done = command.parse(words))
        return *done;
    const QStringList files = command.parser().positionalArguments();
    if (files.size() != 1)
        return usageError(command.command(), QStringLiteral("needs exactly one FILE"));
    // Only the loader's verdict counts; the filled buffer is dropped on return.
    auto buffer = std::make_unique<pageflash::ImageBuffer>();
    QString error;
    if (!loadImageFile(files[0], *buffer, error)) {
        printError(error);
        return kFailed;
    }
    QTextStream(&StandardOutput::instance()) << files[0] << ": image loaded and correct\n";
    return kDone;
}

int runMake(const QStringList& words)
{
    CommandParser command(QStringLiteral("image make"),
                          QStringLiteral("Makes an image file from a hex dump (one data byte per "
                                         "line) as Pageflash's image maker does."),
                          QStringLiteral("DUMP OUT"));
    if (const auto done = command.parse(words))
        return *done;
    const QStringList files = command.parser().positionalArguments();
    if (files.size() != 2)
        return usageError(command.command(), QStringLiteral("needs DUMP and OUT"));

    QByteArray text;
    // One byte above the limit is asked for, so a dump of exactly 16777216 bytes passes and a
    // longer one shows as 16777217, without being read whole.
    if (QString error; !readInputFile(files[0], kMaxDumpSize + 1, text, error)) {
        printError(error);
        return kFailed;
    }
    if (text.size() > kMaxDumpSize) {
        printError(QStringLiteral("%1: larger than %2 bytes, no hex dump of an image")
                       .arg(files[0])
                       .arg(kMaxDumpSize));
        return kFailed;
    }
    auto buffer = std::make_unique<pageflash::ImageBuffer>();
    // The view points into text without copying it, so text has to stay unchanged during the call.
    const pageflash::MakeImageResult made = pageflash::MakeImage(
        *buffer, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // Checked before the output is touched: a dump with a bad number leaves OUT alone.
    if (!made.ok()) {
        printError(QStringLiteral("%1: %2").arg(files[0], notAnIntegerText(made.invalidNumber)));
        return kFailed;
    }
    // A failed write leaves the old file as it was; a device is written into, not replaced.
    if (const QString reason = filewrite::writeFileReason(files[1], made.imageFile);
        !reason.isEmpty()) {
        printError(QStringLiteral("%1: %2").arg(files[1], reason));
        return kFailed;
    }
    // The temporary stream flushes at the end of the statement, so main can see a failed write and
    // turn kDone into kFailed.
    QTextStream(&StandardOutput::instance()) << files[1] << ": image made\n";
    return kDone;
}

} // namespace

int runImage(const QStringList& words)
{
    // No word at all gives an empty name, which passes the comparisons and ends in "needs check or
    // make" below.
    const QString sub = words.isEmpty() ? QString() : words.front();
    if (sub == QLatin1String("check"))
        return runCheck(words.mid(1));
    if (sub == QLatin1String("make"))
        return runMake(words.mid(1));
    // Only a first word of -h or --help lands here; "image check --help" has already gone to the
    // parser of check.
    if (sub == QLatin1String("-h") || sub == QLatin1String("--help")) {
        QTextStream(&StandardOutput::instance())
            << "Usage: ferrolink image check FILE\n"
               "       ferrolink image make DUMP OUT\n\n"
               "  check  Checks an image file as Pageflash loads it.\n"
               "  make   Makes an image file from a hex dump.\n\n"
               "'ferrolink image check --help' and 'ferrolink image make --help' "
               "say more.\n";
        return kDone;
    }
    return usageError(QStringLiteral("image"),
                      sub.isEmpty() ? QStringLiteral("needs check or make")
                                    : QStringLiteral("unknown command: %1").arg(sub));
}

} // namespace ferrolink
