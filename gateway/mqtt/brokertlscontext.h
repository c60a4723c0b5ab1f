#pragma once

#include <QString>
#include <memory>
#include <string>
#include <variant>

struct ssl_ctx_st;

namespace gateway {

struct SslContextDeleter
{
    void operator()(ssl_ctx_st* context) const;
};
using SslContext = std::unique_ptr<ssl_ctx_st, SslContextDeleter>;

struct BrokerTls
{
    std::string host; // as given: a name, or an address
    QString caFile;   // empty: the system's CAs
    QString certFile; // the client's certificate and its key (not encrypted); empty: none
    QString keyFile;
    // Where a failed check of the broker's certificate writes its reason (OpenSSL's text, such
    // as "unable to get local issuer certificate"), or null. It must outlive the context: the
    // library's own failure reports lose it now and then (libmosquitto 2.0.21 ends some such
    // handshakes as a bare protocol error).
    std::string* certificateFailure = nullptr;
};

// The OpenSSL context for a broker that is connected to at one of its numeric addresses while
// its certificate must match the host it was given as. TLS 1.2 or later; the peer's chain
// verified against the CAs, and its certificate against the host (a name against the
// certificate's DNS names, or its common name where it has none; an address against its IP
// addresses); the ClientHello names the host as SNI (nothing for an address, which SNI has no
// place for). Or why it cannot be made (a file OpenSSL cannot use, say).
std::variant<SslContext, QString> brokerTlsContext(const BrokerTls& tls);

} // namespace gateway
