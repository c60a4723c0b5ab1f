/*
 * Loads the bundled resources before building the windows, then runs the event loop.
 */
#include "bundledfonts.h"
#include "bundledtranslations.h"
#include "tform1.h"
#include "tform2.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Firmware Update"));
    common::loadBundledFonts();
    common::loadBundledTranslations();

    pageflash::TForm1 form;
    common::TForm2 info;
    // The form's help action does nothing while it has no dialog.
    form.setInfoDialog(&info);
    form.show();
    return app.exec();
}
