// Starts a program on the current X display, waits, saves a picture of the whole screen and
// ends the program: the demo's way of showing a window where nobody is looking.
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: xscreenshot OUTPUT.png DELAY_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int delayMs = QString::fromLocal8Bit(argv[2]).toInt();
    QStringList arguments;
    for (int i = 4; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromLocal8Bit(argv[3]), arguments);
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "xscreenshot: cannot start %s\n", argv[3]);
        return 1;
    }
    int status = 0;
    QTimer::singleShot(delayMs, &app, [&] {
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(output)) {
            std::fprintf(stderr, "xscreenshot: cannot write %s\n", argv[1]);
            status = 1;
        }
        program.terminate();
        program.waitForFinished(3000);
        app.exit(status);
    });
    return app.exec();
}
