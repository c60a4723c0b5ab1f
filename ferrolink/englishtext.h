#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ferrolink {

// The command line speaks English: a text that the shared cores give in the windows' German,
// in English; any other text (a module's, the system's) as it is.
QString inEnglish(std::string_view text);

// The hex dump's conversion error for the text that is no integer.
QString notAnIntegerText(const std::string& invalidNumber);

} // namespace ferrolink
