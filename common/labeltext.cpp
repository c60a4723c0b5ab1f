/*
 * Resizes after setting the text, because adjustSize() measures the current contents.
 */
#include "labeltext.h"

namespace common {

void setLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

} // namespace common
