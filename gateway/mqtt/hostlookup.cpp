/*
 * Runs the blocking getaddrinfo on a detached thread and brings its answer back as a queued call
 * on the object's thread. Each start() makes one Pending, shared by the object, the thread and the
 * queued call; its mutex guards the owner pointer, the thread's way back to the object. cancel()
 * clears that pointer, and finish() compares Pendings to drop an answer that was already queued.
 */
#include "hostlookup.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <system_error>
#include <thread>
#include <utility>

namespace gateway {

namespace {

HostLookup::Answer resolve(const std::string& host)
{
    const auto failure = [&host](const QString& why) {
        return QStringLiteral("cannot resolve %1: %2").arg(QString::fromStdString(host), why);
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo could list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // EAI_SYSTEM means the reason is in errno; gai_strerror() explains the other codes.
    if (code != 0)
        return failure(
            QString::fromLocal8Bit(code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code)));
    std::vector<std::string> addresses;
    for (const addrinfo* at = found; at && addresses.size() < HostLookup::kMostAddresses;
         at = at->ai_next) {
        char text[NI_MAXHOST];
        if ((at->ai_family == AF_INET || at->ai_family == AF_INET6) &&
            getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    if (addresses.empty())
        return failure(QStringLiteral("no IPv4 or IPv6 address"));
    return addresses;
}

} // namespace

struct HostLookup::Pending
{
    std::mutex mutex;
    HostLookup* owner = nullptr; // null once the lookup is dropped
};

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::cancel()
{
    const std::shared_ptr<Pending> pending = std::move(m_pending);
    if (!pending)
        return;
    // Once this holds the lock the thread cannot post to this object any more; what it posted
    // before goes with the object or is recognised as stale in finish().
    const std::lock_guard lock(pending->mutex);
    pending->owner = nullptr;
}

void HostLookup::start(const std::string& host, std::function<void(const Answer&)> done)
{
    cancel();
    m_done = std::move(done);
    auto pending = std::make_shared<Pending>();
    pending->owner = this;
    m_pending = pending;
    try {
        std::thread([pending, host] {
            const Answer answer = resolve(host);
            const std::lock_guard lock(pending->mutex);
            // Checked and posted under one lock: the destructor's cancel() waits for it, so the
            // owner still exists here.
            if (pending->owner)
                QMetaObject::invokeMethod(
                    pending->owner,
                    [owner = pending->owner, pending, answer] { owner->finish(pending, answer); },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error& error) {
        // No thread was made, yet the answer is still queued, so done never runs inside start().
        const Answer answer =
            QStringLiteral("cannot resolve %1: cannot start a thread: %2")
                .arg(QString::fromStdString(host), QString::fromLocal8Bit(error.what()));
        QMetaObject::invokeMethod(
            this, [this, pending, answer] { finish(pending, answer); }, Qt::QueuedConnection);
    }
}

void HostLookup::finish(const std::shared_ptr<Pending>& pending, const Answer& answer)
{
    // m_pending is null after cancel() and another object after a new start(). The queued call
    // keeps its own Pending alive, so a newer one cannot share its address.
    if (pending != m_pending)
        return;
    m_pending.reset();
    // Out of the member first: the call may start the next lookup.
    const auto done = std::exchange(m_done, nullptr);
    done(answer);
}

} // namespace gateway
