#include "writeerror.h"

#include <cstring>
#include <gtest/gtest.h>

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

TEST(WriteErrorLine, takesTheSystemsOwnTextForAnErrno)
{
    EXPECT_EQ(writeErrorLine(EIO, std::strerror(EIO)),
              std::string("WRITE ERROR: ") + std::strerror(EIO) + " (5)");
}

} // namespace
} // namespace linkpanel
