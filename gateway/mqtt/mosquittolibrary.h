#pragma once

namespace gateway {

// libmosquitto's set-up for the process: made once, before any client and before any thread
// starts (the library's initialisation is not thread-safe), and kept until the last client is
// gone, as QCoreApplication is.
class MosquittoLibrary
{
public:
    MosquittoLibrary();
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

} // namespace gateway
