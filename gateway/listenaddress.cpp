/*
 * Splits HOST:PORT by putting a scheme in front and letting QUrl parse it strictly, and joins the
 * parts again for display.
 */
#include "listenaddress.h"

#include <QUrl>

namespace gateway {

std::string ListenAddress::text() const
{
    // Only an IPv6 host contains a colon: ::1 with port 9464 becomes [::1]:9464.
    const std::string shownHost = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shownHost + ":" + std::to_string(port);
}

std::variant<ListenAddress, std::string> parseListenAddress(std::string_view text)
{
    const std::string form = "--metrics takes HOST:PORT, e.g. 127.0.0.1:9464";
    const QUrl url(QStringLiteral("tcp://") +
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return form;
    // QUrl answers -1 for a missing port, so "localhost" and "localhost:0" both end here.
    if (url.port() < 1)
        return std::string("--metrics needs a port from 1 to 65535");
    return ListenAddress{url.host().toStdString(), url.port()};
}

} // namespace gateway
