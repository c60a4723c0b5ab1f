#pragma once

// While it lives, the computer does not go to sleep on its own: for work that runs unattended
// for hours (polling into a file, recording, flashing). The display may still turn off. One at
// a time per thread, made and destroyed on that thread. Does nothing where the system has no such
// request (Linux: sleep there is the session's to refuse).
class KeepAwake
{
public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;
};
