#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's mosquitto on a free loopback port with a configuration of its own: a user with a
// password from mosquitto_passwd, and optionally a TLS listener with certificates from a CA
// made with openssl. Killed when it goes.
class BrokerProcess
{
public:
    static constexpr char kUser[] = "gateway";
    static constexpr char kPassword[] = "s3cret pass";

    struct Options
    {
        bool tls = false; // a server certificate from a CA of the test's own
        bool requireClientCertificate = false;
        QString listenAddress = "127.0.0.1"; // the only address it takes connections on
        // The server certificate's subjectAltName; its common name names no host.
        QString serverNames = "DNS:localhost,IP:127.0.0.1";
    };

    explicit BrokerProcess(Options options);
    BrokerProcess() : BrokerProcess(Options{}) {}
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    // Starts it (again, on the same port) and waits until it takes connections. Empty when it
    // runs; otherwise what went wrong.
    QString start();
    // SIGKILL, so that it says goodbye to nobody.
    void kill();

    int port() const { return m_port; }
    QString url() const;
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // The CA and a client certificate with its key (with tls).
    QString caFile() const { return filePath("ca.crt"); }
    QString clientCertFile() const { return filePath("client.crt"); }
    QString clientKeyFile() const { return filePath("client.key"); }

    // mosquitto_sub as the test's user: the first `count` messages on topic, each "topic
    // payload", waiting at most timeoutS seconds.
    QStringList subscribe(const QString& topic, int count, int timeoutS = 5) const;
    // mosquitto_sub as the test's user in process, writing "topic payload" lines until it is
    // stopped; true once it runs.
    bool watch(QProcess& process, const QString& topic) const;
    // The same on several topics at once, in the order the broker delivers them.
    QStringList subscribe(const QStringList& topics, int count, int timeoutS) const;
    // mosquitto_pub as the test's user in process, each line written to it one message on
    // topic, until it is stopped; true once it runs.
    bool publishLines(QProcess& process, const QString& topic) const;
    // mosquitto_pub as the test's user.
    bool publish(const QString& topic, const QByteArray& payload, bool retain = false) const;

private:
    QStringList clientArguments() const;
    bool makeCertificates(QString& error);

    Options m_options;
    QTemporaryDir m_dir;
    int m_port = 0;
    QProcess m_process;
};
