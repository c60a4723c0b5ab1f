/*
 * Splits a broker URL into host, port and a TLS flag, or returns a message for the first check
 * that fails.
 */
#include "brokerurl.h"

#include <QUrl>

namespace gateway {

std::variant<BrokerAddress, std::string> parseBrokerUrl(std::string_view text)
{
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                   QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"mqtt" && scheme != u"mqtts"))
        return std::string("the broker must be given as mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    if (url.host().isEmpty())
        return std::string("the broker's address names no host");
    if (!url.userInfo().isEmpty())
        return std::string("the user goes into --username and the password into --password-file, "
                           "not into the broker's address");
    if (!(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() || url.hasFragment())
        return std::string("the broker's address has nothing after HOST[:PORT]");
    BrokerAddress address;
    address.tls = scheme == u"mqtts";
    address.host = url.host().toStdString();
    address.port = url.port(address.tls ? kMqttTlsPort : kMqttPort);
    // QUrl already treats a port above 65535 as invalid but accepts 0, so only the lower bound is
    // left to test.
    if (address.port < 1)
        return std::string("the broker's port must be from 1 to 65535");
    return address;
}

} // namespace gateway
