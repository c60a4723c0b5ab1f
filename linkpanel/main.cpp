/*
 * Starts the control panel once per user session and hands control to Qt's event loop. The command
 * line is read first, then the single-instance guard decides whether this process goes on. Only a
 * process that counts as first loads fonts and translations and builds the controller and the
 * windows.
 */
#include "bundledfonts.h"
#include "bundledtranslations.h"
#include "hidcontroller.h"
#include "onlyone.h"
#include "systembackends.h"
#include "tform1.h"
#include "tform2.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ferrolink control panel."));
    parser.addHelpOption();
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record every polled module cycle into <file> (CSV) from the start, "
                       "appending when it exists."),
        QStringLiteral("file"));
    parser.addOption(record);
    // Ends the process itself for the help option or an unknown one, before the guard is claimed.
    parser.process(app);

    linkpanel::OnlyOne onlyOne(QStringLiteral("Only_One_Ferrolink"),
                               QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (!onlyOne.isFirstInstance()) {
        // The result is not needed: this start ends whether or not the first instance answered.
        onlyOne.activateFirstInstance();
        return 0;
    }
    // A missing guard is only reported; the program runs on as a first instance.
    if (!onlyOne.missingGuardReason().isEmpty()) {
        std::fprintf(stderr, "linkpanel: running without the single-instance guard: %s\n",
                     qPrintable(onlyOne.missingGuardReason()));
    }

    QApplication::setApplicationName(QStringLiteral("Ferrolink Demosoftware"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.0.0"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/linkpanel/linkpanel.xpm")));
    common::loadBundledFonts();
    common::loadBundledTranslations();

    linkpanel::HidController hidCtl(linkpanel::systemBackends());

    linkpanel::TForm1 form(hidCtl);
    common::TForm2 info;
    form.setInfoDialog(&info);
    // The form as context ends the connection when it is destroyed, which happens before onlyOne
    // goes.
    QObject::connect(&onlyOne, &linkpanel::OnlyOne::activationRequested, &form, [&form] {
        form.showNormal();
        form.raise();
        form.activateWindow();
    });
    form.show();
    if (parser.isSet(record))
        form.startRecording(parser.value(record));
    return app.exec();
}
