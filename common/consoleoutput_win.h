#pragma once

#include <string>
#include <string_view>

// A standard handle of a Windows program written as UTF-8 text and shown as such: a console
// shows bytes in its own code page (Gerät as Ger├ñt), so text for a console goes to it in
// UTF-16; a file or pipe gets the bytes unchanged.
class ConsoleOutput
{
public:
    // handle: a standard handle (GetStdHandle), not taken over.
    explicit ConsoleOutput(void* handle);

    // Writes the bytes, whole. A character cut between two writes is shown when the next one
    // completes it. Returns 0, or the system's error code when they could not be written.
    unsigned long write(std::string_view utf8);

    bool isConsole() const { return m_console; }

private:
    void* m_handle;
    bool m_console;
    std::string m_incomplete; // the start of a character a write ended in
};
