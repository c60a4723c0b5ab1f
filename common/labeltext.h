#pragma once

#include <QLabel>
#include <QString>

namespace common {

// Sets a label's text and fits the label to it, growing right and down from where the layout
// put it, as the windows' auto-sizing labels do.
void setLabelText(QLabel* label, const QString& text);

} // namespace common
