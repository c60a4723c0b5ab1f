#include "brokertlscontext.h"

#include <QFile>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace gateway {

namespace {

// Called as each handshake starts, before the ClientHello is written: the last moment to put
// the host in SNI in place of what libmosquitto set there (the address it connected to).
void nameTheHost(const SSL* constConnection, int where, int)
{
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    // OpenSSL hands its connection to this callback as const; it is not.
    SSL* connection = const_cast<SSL*>(constConnection);
    // The host the certificate is checked against; none when that is an address.
    SSL_set_tlsext_host_name(connection,
                             X509_VERIFY_PARAM_get0_host(SSL_get0_param(connection), 0));
}

// OpenSSL's own check of the peer's chain and host, whose failure is kept in `into`.
int verifyKeepingTheReason(X509_STORE_CTX* store, void* into)
{
    const int verified = X509_verify_cert(store);
    if (verified <= 0)
        *static_cast<std::string*>(into) =
            X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    return verified;
}

// An encrypted key gets no password: the service has nobody to type one, and OpenSSL would
// otherwise ask on the terminal.
int noKeyPassword(char*, int, int, void*)
{
    return 0;
}

QString openSslError()
{
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    ERR_clear_error();
    return QString::fromUtf8(reason ? reason : "unknown error");
}

QString cannotUse(const QString& option, const QString& path)
{
    return QStringLiteral("cannot use %1 %2: %3").arg(option, path, openSslError());
}

} // namespace

void SslContextDeleter::operator()(ssl_ctx_st* context) const
{
    SSL_CTX_free(context);
}

std::variant<SslContext, QString> brokerTlsContext(const BrokerTls& tls)
{
    ERR_clear_error();
    SslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return QStringLiteral("cannot set up TLS: %1").arg(openSslError());
    SSL_CTX* ctx = context.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);

    const QByteArray caFile = QFile::encodeName(tls.caFile);
    if (caFile.isEmpty() ? SSL_CTX_set_default_verify_paths(ctx) != 1
                         : SSL_CTX_load_verify_locations(ctx, caFile.constData(), nullptr) != 1)
        return caFile.isEmpty()
                   ? QStringLiteral("cannot load the system's CAs: %1").arg(openSslError())
                   : cannotUse(QStringLiteral("--cafile"), tls.caFile);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (tls.certificateFailure)
        SSL_CTX_set_cert_verify_callback(ctx, &verifyKeepingTheReason, tls.certificateFailure);
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(check, tls.host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(check, tls.host.c_str(), tls.host.size()) != 1)
        return QStringLiteral("cannot check the certificate against %1: %2")
            .arg(QString::fromStdString(tls.host), openSslError());
    SSL_CTX_set_info_callback(ctx, &nameTheHost);

    if (tls.certFile.isEmpty() != tls.keyFile.isEmpty())
        return QStringLiteral("a client certificate needs its key, and a key its certificate");
    if (!tls.certFile.isEmpty()) {
        SSL_CTX_set_default_passwd_cb(ctx, &noKeyPassword);
        if (SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(tls.certFile)) != 1)
            return cannotUse(QStringLiteral("--cert"), tls.certFile);
        if (SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(tls.keyFile), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_check_private_key(ctx) != 1)
            return cannotUse(QStringLiteral("--key"), tls.keyFile);
    }
    return context;
}

} // namespace gateway
