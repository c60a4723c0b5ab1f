#pragma once

#include <QString>

namespace common {

// Qt's own texts (the buttons of message boxes, the file dialog) in German, from the
// "translations" folder beside the program that the Windows zip carries; elsewhere there is no
// such folder and Qt's texts stay as the system gives them. Returns false when folder holds no
// translation of Qt that could be loaded.
bool loadBundledTranslations(const QString& folder);

// The same from the folder beside the program.
void loadBundledTranslations();

} // namespace common
