#include "bundledfonts.h"
#include "qttranslations.h"
#include "settingslocation.h"
#include "tform1.h"
#include "tform2.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ferrolink firmware updater."));
    parser.addHelpOption();
    const QCommandLineOption userSettings(
        QStringLiteral("user-settings"),
        QStringLiteral("Keep config.ini in the user's configuration folder instead of the "
                       "working directory (the menu entry passes this)."));
    parser.addOption(userSettings);
    parser.process(app);

    QApplication::setApplicationName(QStringLiteral("Firmware Update"));
    // Ties the window to its menu entry on Wayland and in KDE's task bar.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ferrolink.Pageflash"));
    common::installQtTranslations(app);
    common::loadBundledFonts();

    pageflash::TForm1 form(parser.isSet(userSettings)
                               ? pageflash::userSettings()
                               : pageflash::startSettings(QCoreApplication::applicationDirPath()));
    common::TForm2 info;
    form.setInfoDialog(&info);
    form.show();
    return app.exec();
}
