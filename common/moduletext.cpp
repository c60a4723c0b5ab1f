#include "moduletext.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace common {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F. Qt reaches that code page only through
// ICU, which Qt for Windows is built without here, so the 32 characters are listed by hand.
// The five bytes the code page leaves undefined stand for the control characters of their own
// value, as on Windows.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

QChar fromModuleByte(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kHighControlRange[byte - 0x80]);
    return QChar(byte);
}

// The byte for a character, '?' where the code page has none.
char toModuleByte(QChar character)
{
    const char16_t code = character.unicode();
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<char>(code);
    const auto found = std::find(kHighControlRange.begin(), kHighControlRange.end(), code);
    if (found == kHighControlRange.end())
        return '?';
    return static_cast<char>(0x80 + std::distance(kHighControlRange.begin(), found));
}

} // namespace

QString fromModuleText(const QByteArray& bytes)
{
    return fromModuleText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString fromModuleText(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char byte : bytes)
        text += fromModuleByte(static_cast<unsigned char>(byte));
    return text;
}

std::string toModuleText(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the Basic Multilingual Plane is one '?', not two.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += '?';
            ++i;
            continue;
        }
        bytes += toModuleByte(text[i]);
    }
    return bytes;
}

} // namespace common
