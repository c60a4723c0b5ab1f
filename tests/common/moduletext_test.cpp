/*
 * Checks the conversion between the module's 8-bit text and QString. All 256 byte values are
 * compared with the system's converter and sent there and back; characters without a byte must
 * become question marks.
 */
#include "moduletext.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

namespace common {
namespace {

std::string everyByte()
{
    std::string bytes;
    // The counter is an int because a one-byte counter would never reach 256.
    for (int byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

TEST(ModuleText, everyByteReadsAsTheSystemsWindows1252ConverterReadsIt)
{
    // Qt's converter for the code page comes from ICU, which the Linux build has.
    QStringDecoder system("windows-1252");
    if (!system.isValid())
        GTEST_SKIP() << "no windows-1252 converter on this system";
    const std::string bytes = everyByte();
    const QString expected = system.decode(QByteArray::fromStdString(bytes));
    const QString text = fromModuleText(bytes);
    ASSERT_EQ(text.size(), 256);
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(text[byte].unicode(), expected[byte].unicode()) << "byte " << byte;
}

TEST(ModuleText, everyByteSurvivesTheWayThereAndBack)
{
    const std::string bytes = everyByte();
    EXPECT_EQ(toModuleText(fromModuleText(bytes)), bytes);
}

TEST(ModuleText, charactersTheCodePageLacksGoOutAsOneQuestionMarkEach)
{
    EXPECT_EQ(toModuleText(QString::fromUtf8("gr\u00fc\u00df \u20ac")), "gr\xfc\xdf \x80");
    // U+1F600 is two UTF-16 units in a QString, yet gives one question mark. U+0080 has no byte,
    // since 0x80 is the euro sign.
    EXPECT_EQ(toModuleText(QString::fromUtf8("\u03a9 \u0080 \U0001F600!")), "? ? ?!");
}

} // namespace
} // namespace common
