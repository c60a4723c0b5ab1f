#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace polling {

// The characters after the first ": " of an answer line; without one, the line from its
// second character on.
std::string_view valueText(std::string_view line);

// The characters after the first "(" (the whole line without one) up to the first "%"
// after it; empty when no "%" follows.
std::string_view rssiText(std::string_view line);

// The decimal number at the start of a text after leading blanks; 0 without digits.
// Numbers beyond the range of int saturate rather than wrap.
int numberOf(std::string_view text);

// A raw analog value as the panels show it: raw x reference / 1024 millivolts with one
// decimal after decimalSeparator, " mV", CR, and "(0x" + raw in at least three hex digits + ")".
std::string channelText(int raw, int referenceMillivolts, std::string_view decimalSeparator);

// The tenths of a millivolt of a raw analog value (raw x reference / 1024 millivolts), rounded
// as the panels round them: 12200 for 1220.0 mV.
long long millivoltTenths(int raw, int referenceMillivolts);

// millivoltTenths as millivolts with one decimal after decimalSeparator.
std::string millivoltText(int raw, int referenceMillivolts, std::string_view decimalSeparator);

// The signed decimal number at the start of a text after leading blanks ("-3", "27.5", with
// "," taken as the point too), written with "." as the point; none without digits.
std::optional<std::string> signedNumberText(std::string_view text);

} // namespace polling
