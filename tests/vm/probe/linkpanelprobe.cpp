// A Qt plugin that the VM test loads into the shipped linkpanel program (QT_QPA_GENERIC_PLUGINS
// =linkpanelprobe), so that the program runs unchanged while the test watches its window and
// uses it as a user would. It prints a line on standard output whenever what it watches
// changes:
//   PROBE <status>\t<l_MasterAD1>\t<l_SlaveAD1>\t<Memo1's lines joined by " | ">
// and takes commands on standard input, one per line, answering each with "PROBE-DONE <line>":
//   page <n>      shows page n of PageControl1 (0 "Automatik", 1 "Manuell")
//   click <name>  clicks the button of that name

#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kWatchIntervalMs = 20;

class Probe : public QObject
{
    Q_OBJECT

public:
    Probe() : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_watch, &QTimer::timeout, this, &Probe::watch);
        m_watch.start(kWatchIntervalMs);
        connect(&m_input, &QSocketNotifier::activated, this, &Probe::readCommands);
    }

private:
    static QWidget* window()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("Form1"))
                return widget;
        return nullptr;
    }

    static QString text(QWidget* window, const char* label)
    {
        const auto* widget = window->findChild<QLabel*>(QLatin1String(label));
        return widget ? widget->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString();
    }

    void watch()
    {
        QWidget* form = window();
        if (form == nullptr || !form->isVisible())
            return;
        const auto* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        const QString state =
            QStringList{text(form, "StaticText1"), text(form, "l_MasterAD1"),
                        text(form, "l_SlaveAD1"),
                        memo ? memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral(" | "))
                             : QString()}
                .join(QLatin1Char('\t'));
        if (state == m_last)
            return;
        m_last = state;
        say(QStringLiteral("PROBE ") + state);
    }

    void readCommands()
    {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(chunk, static_cast<qsizetype>(count));
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            run(line);
        }
    }

    void run(const QString& line)
    {
        QWidget* form = window();
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        if (form != nullptr && verb == QLatin1String("page")) {
            if (auto* pages = form->findChild<QTabWidget*>(QStringLiteral("PageControl1")))
                pages->setCurrentIndex(argument.toInt());
        } else if (form != nullptr && verb == QLatin1String("click")) {
            if (auto* button = form->findChild<QAbstractButton*>(argument))
                button->click();
        }
        say(QStringLiteral("PROBE-DONE ") + line);
    }

    static void say(const QString& line)
    {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }

    QTimer m_watch;
    QSocketNotifier m_input;
    QByteArray m_pending;
    QString m_last;
};

class LinkpanelProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "linkpanelprobe.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("linkpanelprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new Probe;
    }
};

} // namespace

#include "linkpanelprobe.moc"
