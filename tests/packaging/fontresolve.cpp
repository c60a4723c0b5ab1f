// Prints the family Qt gives a window that asks for the family named on the command line, as
// the programs' forms ask for theirs.
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: fontresolve FAMILY\n";
        return 2;
    }
    QFont font(QString::fromLocal8Bit(argv[1]));
    font.setPixelSize(11);
    QTextStream(stdout) << QFontInfo(font).family() << '\n';
    return 0;
}
