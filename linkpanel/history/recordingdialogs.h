#pragma once

#include <QString>

class QWidget;

namespace linkpanel {

class Recording;

// Asks for the file to record into (and, for a file that exists, whether to append to it or
// replace it) and starts the recording; an error box when the file cannot be opened.
void askAndStartRecording(QWidget* parent, Recording& recording);

// Starts recording into path without asking, appending when it exists (for unattended
// starts); an error box when it cannot be opened. True when recording.
bool startRecordingAt(QWidget* parent, Recording& recording, const QString& path);

// The error box of a recording ended by a failed write. It does not wait to be closed.
void showRecordingFailure(QWidget* parent, const QString& fileName, const QString& error);

} // namespace linkpanel
