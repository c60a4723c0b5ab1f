#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace common {

// The modules speak the Western European Windows code page (Windows-1252): their bytes as
// text, and text as their bytes, a character the code page lacks as "?".
QString fromModuleText(const QByteArray& bytes);
QString fromModuleText(std::string_view bytes);
std::string toModuleText(const QString& text);

} // namespace common
