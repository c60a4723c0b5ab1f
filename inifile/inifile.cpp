/*
 * Splits INI text into lines, each kept with its own line end, so that joining them gives the same
 * text back. Lookups and edits work out anew whether a line is a header, a key line or something
 * else, so there is no index to keep in step with the lines. A section runs from its header to the
 * next header. Edits stay in memory until save writes the joined text.
 */
#include "inifile.h"

#include "filewrite.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace pageflash {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Changes ASCII letters only and ignores the locale, so non-ASCII letters in names match only when
// their bytes are the same.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    // The four-iterator form gives false for names of different length instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

// The section name of a header line ("[Name]"), or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view content)
{
    const std::string_view line = trim(content);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const std::string_view inner = line.substr(1);
    // Without a ']' the rest of the line is the name, so "[Main" names Main; text after the ']' is
    // ignored. "[]" gives an empty name, not nullopt, and so still ends the section before it.
    return trim(inner.substr(0, inner.find(']')));
}

// The position of the '=' of a key line, or npos for headers, comments and other lines.
std::size_t keyEquals(std::string_view content)
{
    const std::string_view line = trim(content);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::string_view::npos;
    // Searches the untrimmed line, because value and setValue use the position in the line as
    // stored. The first '=' splits: "a=b=c" is key a with value "b=c", while "=5" has no key and
    // is no key line.
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos || trim(content.substr(0, equals)).empty())
        return std::string_view::npos;
    return equals;
}

bool isKey(std::string_view content, std::string_view key)
{
    const std::size_t equals = keyEquals(content);
    return equals != std::string_view::npos && sameName(trim(content.substr(0, equals)), key);
}

// The limit on the digits keeps the sum from overflowing; leading zeros count towards it.
std::optional<std::uint64_t> digitsValue(std::string_view digits, int base, std::size_t maxDigits)
{
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f')
            digit = lower(c) - 'a' + 10;
        else
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

int parseInteger(std::string_view text)
{
    std::string_view rest = trim(text);
    bool negative = false;
    // The sign comes before any prefix, so "-$10" reads -16, while "$-10" fails at the '-' and
    // reads 0.
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.starts_with('$') || rest.starts_with("0x") || rest.starts_with("0X")) {
        rest.remove_prefix(rest.front() == '$' ? 1 : 2);
        const std::optional<std::uint64_t> value = digitsValue(rest, 16, 8);
        if (!value)
            return 0;
        const auto bits = static_cast<std::uint32_t>(*value);
        // The negation is unsigned and wraps, so "$FFFFFFFF" and "-$1" both read -1.
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    // Eleven digits hold every int and stop an overflow of the 64-bit sum.
    const std::optional<std::uint64_t> value = digitsValue(rest, 10, 11);
    // The negative side reaches one further, to -2147483648. That magnitude does not fit an int,
    // so the sign is applied in 64 bits before narrowing.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (!value || *value > limit)
        return 0;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(*value)
                                     : static_cast<std::int64_t>(*value));
}

IniFile::IniFile(std::string_view text)
{
    // Text that ends in a line end gives no extra empty line: "a\n" is one line, "a\nb" is two,
    // the second with an empty end.
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            m_lines.push_back({std::string(text), {}});
            break;
        }
        const bool crlf = newline > 0 && text[newline - 1] == '\r';
        const std::size_t contentLength = crlf ? newline - 1 : newline;
        m_lines.push_back({std::string(text.substr(0, contentLength)), crlf ? "\r\n" : "\n"});
        text.remove_prefix(newline + 1);
    }
}

bool IniFile::load(const std::filesystem::path& path)
{
    *this = IniFile();
    std::error_code error;
    // The size is checked before anything is read into memory. A failing file_size returns the
    // largest uintmax_t, so that case is refused too.
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > kMaxFileSize || error)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    *this = IniFile(text);
    return true;
}

bool IniFile::save(const std::filesystem::path& path) const
{
    // The result of writeFile tests true on failure, hence the negation.
    return !filewrite::writeFile(path, text());
}

std::string IniFile::text() const
{
    std::string text;
    for (const Line& line : m_lines)
        text += line.content + line.end;
    return text;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto header = std::find_if(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        const auto name = sectionName(line.content);
        return name && sameName(*name, section);
    });
    if (header == m_lines.end())
        return std::nullopt;
    // Stops at the next header whatever its name, so a key held only by a second section of the
    // same name is not found.
    for (auto it = std::next(header); it != m_lines.end() && !sectionName(it->content); ++it) {
        if (isKey(it->content, key))
            return std::string(
                trim(std::string_view(it->content).substr(keyEquals(it->content) + 1)));
    }
    return std::nullopt;
}

int IniFile::integer(std::string_view section, std::string_view key) const
{
    const std::optional<std::string> text = value(section, key);
    // A missing, an empty and a malformed value all give 0; a caller that must tell them apart
    // needs value().
    return text ? parseInteger(*text) : 0;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    const auto header = std::find_if(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        const auto name = sectionName(line.content);
        return name && sameName(*name, section);
    });
    if (header == m_lines.end()) {
        appendLine("[" + std::string(section) + "]");
        appendLine(std::string(key) + "=" + std::string(value));
        return;
    }
    // Stays on the header while no key line is seen. Otherwise it ends on the last key line, so
    // comments and blank lines that close the section stay below the new key.
    auto insertAfter = header;
    for (auto it = std::next(header); it != m_lines.end() && !sectionName(it->content); ++it) {
        if (isKey(it->content, key)) {
            // Only the value changes; the user's spacing around the '=' stays.
            const std::size_t equals = keyEquals(it->content);
            // An equal value leaves the line untouched, blanks at its end included.
            if (trim(std::string_view(it->content).substr(equals + 1)) == value)
                return;
            // Writing 7 to "key = 5" starts at the 5 and gives "key = 7". The replacement runs to
            // the end of the line, and with only blanks after the '=' it starts right behind the
            // '='.
            const std::size_t start = it->content.find_first_not_of(" \t", equals + 1);
            it->content.replace(start == std::string::npos ? equals + 1 : start, std::string::npos,
                                value);
            return;
        }
        if (keyEquals(it->content) != std::string_view::npos)
            insertAfter = it;
    }
    const std::string end = newLineEnd();
    // An unterminated last line must be closed first, or the new key would be joined to it: "x=1"
    // followed by y=2 would become "x=1y=2". This comes before the insert, which can invalidate
    // the iterator.
    if (insertAfter->end.empty())
        insertAfter->end = end;
    m_lines.insert(std::next(insertAfter), Line{std::string(key) + "=" + std::string(value), end});
}

void IniFile::setInteger(std::string_view section, std::string_view key, int value)
{
    setValue(section, key, std::to_string(value));
}

std::string IniFile::newLineEnd() const
{
    // The first line that has an end sets the style for new lines; the platform's default serves
    // only when there is none.
    for (const Line& line : m_lines)
        if (!line.end.empty())
            return line.end;
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

void IniFile::appendLine(std::string content)
{
    const std::string end = newLineEnd();
    if (!m_lines.empty() && m_lines.back().end.empty())
        m_lines.back().end = end;
    m_lines.push_back({std::move(content), end});
}

} // namespace pageflash
