/*
 * Runs a mosquitto broker as a child process and talks to it through mosquitto's command line
 * clients. The constructor only picks a port; start() prepares passwords, certificates and
 * configuration in the temporary directory, launches the broker and probes the port until a
 * connection succeeds. A start() after kill() finds the configuration and reuses it, so port and
 * credentials stay the same. The client calls share one argument list for host, login and
 * certificate files, and therefore need a start() that returned an empty string first.
 */
#include "brokerprocess.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

// Applies twice in start(): once to launching the process and once to waiting for its port.
constexpr int kStartMs = 5000;

// Runs a program to its end; empty when it exited 0, else its output.
QString run(const QString& program, const QStringList& arguments, const QString& directory = {})
{
    QProcess process;
    process.setWorkingDirectory(directory);
    // openssl reports its errors on stderr; merged, they become part of the returned text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot be started fails here too, since waitForFinished() then returns false;
    // the text after the colon is empty in that case.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + ": " + QString::fromLocal8Bit(process.readAll());
    return {};
}

// Listening on port 0 lets the system choose a free port. The server closes when it goes out of
// scope, which leaves the port to the broker.
int freePort(const QString& address)
{
    QTcpServer server;
    server.listen(QHostAddress(address), 0);
    return server.serverPort();
}

} // namespace

BrokerProcess::BrokerProcess(Options options)
    : m_options(options), m_port(freePort(options.listenAddress))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

BrokerProcess::~BrokerProcess()
{
    // Ends the broker here, because QProcess warns when it is destroyed with its process still
    // running.
    kill();
}

bool BrokerProcess::makeCertificates(QString& error)
{
    const QString dir = m_dir.path();
    QFile extensions(filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=" + m_options.serverNames.toUtf8() + "\n") < 0) {
        error = "cannot write server.ext";
        return false;
    }
    // Closing flushes the buffered line to disk before openssl reads it through -extfile.
    extensions.close();
    // -nodes leaves the keys unencrypted, so that broker and clients load them without asking for
    // a passphrase.
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters: the CA's key and certificate come first because both signing steps read
    // them, and each request is made before it is signed. The relative names all land in the
    // directory that run() is given.
    const QList<QStringList> steps{
        QStringList{"req", "-x509"} + ecKey +
            QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                        "/CN=Ferrolink test CA"},
        QStringList{"req"} + ecKey +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                        "/CN=Ferrolink test broker"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"},
        QStringList{"req"} + ecKey +
            QStringList{"-keyout", "client.key", "-out", "client.csr", "-subj", "/CN=gateway"},
        {"x509", "-req", "-in", "client.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "client.crt", "-days", "2"},
    };
    for (const QStringList& step : steps) {
        error = run("openssl", step, dir);
        if (!error.isEmpty())
            return false;
    }
    return true;
}

QString BrokerProcess::start()
{
    if (!m_dir.isValid())
        return "no temporary directory";
    // The configuration is written last, so its presence means that passwords and certificates are
    // there as well. A start that failed earlier begins again with the password file.
    if (!QFile::exists(filePath("mosquitto.conf"))) {
        QString error =
            run("mosquitto_passwd", {"-c", "-b", filePath("passwords"), kUser, kPassword});
        if (!error.isEmpty())
            return error;
        if (m_options.tls && !makeCertificates(error))
            return error;
        QByteArray config = "listener " + QByteArray::number(m_port) + " " +
                            m_options.listenAddress.toUtf8() + "\n" + "allow_anonymous false\n" +
                            "password_file " + QFile::encodeName(filePath("passwords")) + "\n" +
                            "persistence false\nlog_dest stderr\n";
        // As root the broker would drop to the user mosquitto, who cannot read this directory.
        if (geteuid() == 0)
            config += "user root\n";
        if (m_options.tls) {
            config += "cafile " + QFile::encodeName(caFile()) + "\ncertfile " +
                      QFile::encodeName(filePath("server.crt")) + "\nkeyfile " +
                      QFile::encodeName(filePath("server.key")) + "\n";
            if (m_options.requireClientCertificate)
                config += "require_certificate true\n";
        }
        // The file closes at the end of this block, so its content is on disk before the broker is
        // launched.
        QFile file(filePath("mosquitto.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
            return "cannot write mosquitto.conf";
    }
    endWithTest(m_process);
    m_process.start("mosquitto", {"-c", filePath("mosquitto.conf")});
    if (!m_process.waitForStarted(kStartMs))
        return "mosquitto does not start: " + m_process.errorString();
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // Each round takes a fresh socket. A refused connection returns quickly, and the pause
        // below keeps the loop from spinning. The probe opens a plain TCP connection only, with
        // neither TLS nor login.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(m_options.listenAddress), static_cast<quint16>(m_port));
        if (probe.waitForConnected(200))
            return {};
        QThread::msleep(50);
    }
    return "mosquitto does not listen: " + QString::fromLocal8Bit(m_process.readAll());
}

void BrokerProcess::kill()
{
    // The check lets a test call kill() and the destructor call it again. Waiting for the end
    // matters because a QProcess cannot be started anew while it still runs.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString BrokerProcess::url() const
{
    // With TLS the client compares the host with the certificate's names, and localhost is among
    // the default ones.
    if (m_options.tls)
        return QStringLiteral("mqtts://localhost:%1").arg(m_port);
    // An IPv6 address goes in brackets.
    const bool ipv6 = m_options.listenAddress.contains(':');
    return QStringLiteral("mqtt://%1%2%3:%4")
        .arg(ipv6 ? "[" : "", m_options.listenAddress, ipv6 ? "]" : "")
        .arg(m_port);
}

QStringList BrokerProcess::clientArguments() const
{
    QStringList arguments{"-h", m_options.tls ? "localhost" : m_options.listenAddress,
                          "-p", QString::number(m_port),
                          "-u", kUser,
                          "-P", kPassword};
    // The client certificate is offered with TLS even if the broker does not require one.
    if (m_options.tls)
        arguments += {"--cafile", caFile(), "--cert", clientCertFile(), "--key", clientKeyFile()};
    return arguments;
}

bool BrokerProcess::watch(QProcess& process, const QString& topic) const
{
    // The process belongs to the caller, who reads the messages from its output and has to keep it
    // alive as long as it should listen.
    endWithTest(process);
    process.start("mosquitto_sub", clientArguments() + QStringList{"-t", topic, "-v"});
    return process.waitForStarted();
}

bool BrokerProcess::publishLines(QProcess& process, const QString& topic) const
{
    endWithTest(process);
    process.start("mosquitto_pub", clientArguments() + QStringList{"-t", topic, "-l"});
    return process.waitForStarted();
}

QStringList BrokerProcess::subscribe(const QString& topic, int count, int timeoutS) const
{
    return subscribe(QStringList{topic}, count, timeoutS);
}

QStringList BrokerProcess::subscribe(const QStringList& topics, int count, int timeoutS) const
{
    QStringList arguments = clientArguments();
    for (const QString& topic : topics)
        arguments << "-t" << topic;
    QProcess sub;
    sub.start("mosquitto_sub", arguments + QStringList{"-v", "-C", QString::number(count), "-W",
                                                       QString::number(timeoutS)});
    // mosquitto_sub ends by itself after count messages or timeoutS seconds; the 5 seconds on top
    // cover its start and exit. When time runs out, the lines received so far are returned, so
    // callers have to check how many there are.
    sub.waitForFinished((timeoutS + 5) * 1000);
    QStringList lines = QString::fromUtf8(sub.readAllStandardOutput()).split('\n');
    // Splitting at the final newline leaves an empty string, which is dropped here.
    lines.removeAll(QString());
    return lines;
}

bool BrokerProcess::publish(const QString& topic, const QByteArray& payload, bool retain) const
{
    // The payload on standard input, so that any byte passes.
    QStringList arguments = clientArguments() + QStringList{"-t", topic, "-s"};
    if (retain)
        arguments << "-r";
    QProcess pub;
    pub.start("mosquitto_pub", arguments);
    pub.write(payload);
    // With -s the client reads one message up to the end of its input, so it would send nothing
    // while the channel stays open. QProcess still writes the pending payload before closing.
    pub.closeWriteChannel();
    return pub.waitForFinished(10000) && pub.exitStatus() == QProcess::NormalExit &&
           pub.exitCode() == 0;
}
