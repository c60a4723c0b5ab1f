/*
 * Checks the one-line text shown for a failed write and the system message that goes into it.
 * writeErrorLine() drops blanks, line ends and full stops from the end of the message and adds the
 * code in upper-case hex. systemMessage() supplies the text, from Windows error codes or from
 * errno, so its tests depend on the platform.
 */
#include "systemmessage.h"
#include "writeerror.h"

#include <cstring>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace linkpanel {
namespace {

TEST(WriteErrorLine, trimsTheMessageAndShowsTheCodeInHex)
{
    struct Row
    {
        unsigned code;
        const char* message;
        const char* line;
    };
    // Only the end is trimmed, so "v1.0" keeps its dot. A message with nothing left leaves two
    // spaces before the bracket, and 31 becomes 1F.
    for (const Row& row : {
             Row{31, "A device attached to the system is not functioning.\r\n",
                 "WRITE ERROR: A device attached to the system is not functioning (1F)"},
             Row{5, "Zugriff verweigert. . \t", "WRITE ERROR: Zugriff verweigert (5)"},
             Row{0x1A2B, "", "WRITE ERROR:  (1A2B)"},
             Row{19, "...", "WRITE ERROR:  (13)"},
             Row{1, "v1.0 failed", "WRITE ERROR: v1.0 failed (1)"},
         })
        EXPECT_EQ(writeErrorLine(row.code, row.message), row.line);
}

#ifdef _WIN32
// GetLastError codes: the system's texts end in ".\r\n", which the line leaves out.
TEST(SystemMessage, windowsTextsAreTrimmedIntoTheLine)
{
    const std::string message = systemMessage(ERROR_GEN_FAILURE);
    ASSERT_GT(message.size(), 3u);
    EXPECT_NE(message, systemMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(message.substr(message.size() - 2), "\r\n");

    const std::string line = writeErrorLine(ERROR_GEN_FAILURE, message);
    // The expected text is cut from the system's own message, so the test holds in whatever
    // language Windows runs.
    const std::string text = message.substr(0, message.find_last_not_of(". \r\n") + 1);
    EXPECT_EQ(line, "WRITE ERROR: " + text + " (1F)");
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
}

// A code the system message table does not know has no text.
TEST(SystemMessage, unknownWindowsCodeGivesAnEmptyText)
{
    // Bit 29 is set, which Windows keeps free for codes defined by applications.
    constexpr unsigned kApplicationCode = 0x20000001;
    EXPECT_EQ(systemMessage(kApplicationCode), "");
    EXPECT_EQ(writeErrorLine(kApplicationCode, systemMessage(kApplicationCode)),
              "WRITE ERROR:  (20000001)");
}
#else
TEST(SystemMessage, isTheTextOfTheErrno)
{
    EXPECT_EQ(systemMessage(EIO), std::strerror(EIO));
    EXPECT_EQ(writeErrorLine(EIO, systemMessage(EIO)),
              std::string("WRITE ERROR: ") + std::strerror(EIO) + " (5)");
}
#endif

} // namespace
} // namespace linkpanel
