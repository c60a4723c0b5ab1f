/*
 * Checks that hidapiErrorCode takes the system error number out of hidapi's error text, where it
 * stands in parentheses as 0x and exactly eight hex digits, and gives no value for a text without
 * that form. One table holds both kinds of input, so another text form needs only another row.
 */
#include "hidapierror_win.h"

#include <gtest/gtest.h>
#include <optional>

namespace linkpanel {
namespace {

TEST(HidapiErrorCode, isReadFromTheTextsOfFailedSystemCalls)
{
    struct Row
    {
        const wchar_t* text;
        std::optional<unsigned long> code;
    };
    for (const Row& row : {
             Row{L"WriteFile: (0x0000048F) Das Ger\u00e4t ist nicht angeschlossen.", 0x48Fu},
             Row{L"hid_write/GetOverlappedResult: (0x0000001F) A device attached to the "
                 L"system is not functioning.",
                 31u},
             Row{L"open_device: (0x00000005) Access is denied.", 5u},
             Row{L"hid_write/WaitForSingleObject: (0x000003e5) ", 0x3E5u},
             Row{L"x: (0xFFFFFFFF)", 0xFFFFFFFFu},
             // hidapi's own texts and broken forms carry no code.
             Row{L"Zero buffer/length", std::nullopt},
             Row{L"", std::nullopt},
             Row{nullptr, std::nullopt},
             Row{L"WriteFile: (0x48F) short", std::nullopt},
             Row{L"WriteFile: (0x0000048G) not hex", std::nullopt},
             Row{L"WriteFile: (0x000004", std::nullopt},
             Row{L"WriteFile: (0x0000048F0) too long", std::nullopt},
             Row{L"WriteFile: (0x+000048F) sign", std::nullopt},
         }) {
        // The null row needs a label of its own, since a std::wstring must not be built from a
        // null pointer.
        SCOPED_TRACE(row.text != nullptr ? testing::PrintToString(std::wstring(row.text)) : "null");
        EXPECT_EQ(hidapiErrorCode(row.text), row.code);
    }
}

} // namespace
} // namespace linkpanel
