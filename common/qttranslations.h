#pragma once

class QCoreApplication;

namespace common {

// Installs Qt's own German texts (buttons of standard dialogs, context menus, the file
// dialog) from Qt's translations folder, whatever the user's locale: the windows are German.
// Returns false when the translations are not installed; Qt's texts then stay English.
bool installQtTranslations(QCoreApplication& app);

} // namespace common
