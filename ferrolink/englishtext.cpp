/*
 * Translates the fixed texts of the flashing core by looking them up in a small table, and words
 * the hex dump's number error. A text without an entry passes through unchanged, so the lookup has
 * no failure case.
 */
#include "englishtext.h"

#include "discovery.h"
#include "pagetransfer.h"

#include <array>
#include <utility>

namespace ferrolink {

namespace {

const std::array<std::pair<std::string_view, const char*>, 7> kEnglish{{
    {pageflash::kCannotOpenText, "cannot open the port"},
    {pageflash::kModuleNotFoundText, "no module answered: not connected, or the wrong port"},
    {pageflash::kPortLostText, "the port went away"},
    {pageflash::kChecksumErrorText, "the bootloader found a checksum error"},
    {pageflash::kNibbleErrorText, "the bootloader found a hex digit out of range"},
    {pageflash::kPageCodingErrorText, "the bootloader found an error in the page coding"},
    {pageflash::kUnassignedErrorText, "the bootloader reported an unassigned error"},
}};

} // namespace

QString inEnglish(std::string_view text)
{
    // The whole text has to match: a known text with anything appended finds no entry.
    for (const auto& [german, english] : kEnglish)
        if (text == german)
            return QString::fromLatin1(english);
    // A string_view need not end in a null byte, so its size goes along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString notAnIntegerText(const std::string& invalidNumber)
{
    return QStringLiteral("'%1' is not a valid integer value")
        .arg(QString::fromStdString(invalidNumber));
}

} // namespace ferrolink
