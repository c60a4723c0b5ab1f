#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pageflash {

// A Windows-style INI file ("[Section]", "key=value") kept as its lines, so that writing a key
// changes that key's line only and every other line, comment and section stays as the user
// wrote it. QSettings is passed over because it rewrites the whole file and drops comments.
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The largest file load() reads; a settings file is a few hundred bytes.
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    // Reads the regular file at path. Returns false when there is none, it is larger than
    // kMaxFileSize or it cannot be read; the content is then empty.
    bool load(const std::filesystem::path& path);

    // Writes the content to path as filewrite::writeFile does: a failed write leaves the old
    // file and every other file as they were. Returns false when the file could not be
    // written, is marked read-only or (on Windows) is held open by another program.
    bool save(const std::filesystem::path& path) const;

    // The text of the whole file.
    std::string text() const;

    // The value of key in section, without the blanks around it; nullopt when the section or
    // the key is missing. Names match without regard to case; of duplicate sections and keys
    // the first one counts.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The value read as an integer (see parseInteger); 0 when it is missing.
    int integer(std::string_view section, std::string_view key) const;

    // Replaces the value on the key's line, adds the key after the section's last key, or
    // adds the section at the end of the file.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    void setInteger(std::string_view section, std::string_view key, int value);

private:
    struct Line
    {
        std::string content;
        std::string end; // "\r\n", "\n" or empty for a last line without line end
    };

    std::string newLineEnd() const;
    void appendLine(std::string content);

    std::vector<Line> m_lines;
};

// An INI value as a whole number: decimal with an optional sign, or hexadecimal after a "$",
// "0x" or "0X" prefix (at most eight digits, read as a 32-bit two's complement number). Blanks
// around it are ignored; anything else, and a decimal number outside the int range, reads 0.
int parseInteger(std::string_view text);

} // namespace pageflash
