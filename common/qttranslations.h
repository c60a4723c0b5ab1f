#pragma once

#include <QString>

class QCoreApplication;

namespace common {

// Installs Qt's own German texts (buttons of standard dialogs, context menus, the file
// dialog), whatever the user's locale: the windows are German. They come from the
// "translations" folder beside the program, which the Windows zip carries, or else from Qt's
// own translations folder. Returns false when neither holds them; Qt's texts then stay English.
bool installQtTranslations(QCoreApplication& app);

// The same from one folder only; false when it holds no translation of Qt that loads.
bool installQtTranslations(QCoreApplication& app, const QString& folder);

} // namespace common
