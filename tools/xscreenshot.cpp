// Saves a picture of one window, or of the whole screen, of the current X display: the demo's
// way of showing windows where nobody is looking.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: xscreenshot OUTPUT.png [WINDOW_ID]\n");
        return 2;
    }
    bool ok = true;
    const WId window = argc == 3 ? QString::fromLocal8Bit(argv[2]).toULongLong(&ok, 0) : 0;
    if (!ok) {
        std::fprintf(stderr, "xscreenshot: not a window id: %s\n", argv[2]);
        return 2;
    }
    if (!QGuiApplication::primaryScreen()->grabWindow(window).save(
            QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "xscreenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
