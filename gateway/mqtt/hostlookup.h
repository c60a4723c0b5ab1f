#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace gateway {

// Resolves a host name with getaddrinfo, as libmosquitto and mosquitto_sub do, on a thread of
// its own so that a slow name server does not hold up the event loop; the answer comes back on
// this object's thread. A lookup that is dropped (cancel(), a new start(), the object going)
// answers nothing, however late its name server is; its thread ends on its own.
class HostLookup : public QObject
{
public:
    // A name with more addresses (a round-robin pool) gets its first ones: enough to get past
    // those that are down, while one round of tries still ends in bounded time.
    static constexpr std::size_t kMostAddresses = 16;

    // The IPv4 and IPv6 addresses, numeric, in getaddrinfo's order; or why there are none.
    using Answer = std::variant<std::vector<std::string>, QString>;

    HostLookup() = default;
    ~HostLookup() override;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    void start(const std::string& host, std::function<void(const Answer&)> done);
    void cancel();

private:
    struct Pending;

    void finish(const std::shared_ptr<Pending>& pending, const Answer& answer);

    std::shared_ptr<Pending> m_pending; // the lookup whose answer is awaited
    std::function<void(const Answer&)> m_done;
};

} // namespace gateway
