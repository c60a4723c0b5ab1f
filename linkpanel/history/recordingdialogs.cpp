/*
 * Leads the user from a chosen path to a running recording and reports failures in message boxes.
 * The asking and the unattended entry both end in the local start(), which shows the reason when
 * the file cannot be opened. They differ in how the mode is found: one asks when the file exists,
 * the other appends.
 */
#include "recordingdialogs.h"

#include "recording.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace linkpanel {

namespace {

const QString kTitle = QStringLiteral("Aufzeichnung");

void showError(QWidget* parent, const QString& text)
{
    // On the heap because open() returns at once and the box outlives this call; closing it
    // deletes it.
    auto* box = new QMessageBox(QMessageBox::Critical, kTitle, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool start(QWidget* parent, Recording& recording, const QString& path,
           ferrolink::RecordWriter::Mode mode)
{
    if (recording.start(path, mode))
        return true;
    showError(parent, QStringLiteral("Die Datei %1 kann nicht geschrieben werden:\n%2")
                          .arg(QDir::toNativeSeparators(path), recording.errorString()));
    return false;
}

} // namespace

void askAndStartRecording(QWidget* parent, Recording& recording)
{
    // Whether to append or replace is asked below, in words that say what happens.
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Aufzeichnung speichern unter"), QString(),
        QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);
    // An empty path means the file dialog was cancelled; a running recording goes on untouched.
    if (path.isEmpty())
        return;
    // Stands for a path that does not exist yet, where there is nothing to keep.
    auto mode = ferrolink::RecordWriter::Mode::Replace;
    if (QFileInfo::exists(path)) {
        QMessageBox question(QMessageBox::Question, kTitle,
                             QStringLiteral("Die Datei %1 gibt es schon. Sollen die Datensätze "
                                            "angehängt werden, oder soll die Datei ersetzt "
                                            "werden?")
                                 .arg(QDir::toNativeSeparators(path)),
                             QMessageBox::NoButton, parent);
        QPushButton* append =
            question.addButton(QStringLiteral("Anhängen"), QMessageBox::AcceptRole);
        QPushButton* replace =
            question.addButton(QStringLiteral("Ersetzen"), QMessageBox::DestructiveRole);
        question.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
        // Enter then picks the choice that keeps the existing records.
        question.setDefaultButton(append);
        question.exec();
        // Escape or closing the box counts as neither button and ends in the last branch, before a
        // running recording is stopped.
        if (question.clickedButton() == replace)
            mode = ferrolink::RecordWriter::Mode::Replace;
        else if (question.clickedButton() == append)
            mode = ferrolink::RecordWriter::Mode::Append;
        else
            return;
    }
    // The result can be dropped: start() has already told the user about a failure.
    start(parent, recording, path, mode);
}

bool startRecordingAt(QWidget* parent, Recording& recording, const QString& path)
{
    return start(parent, recording, path, ferrolink::RecordWriter::Mode::Append);
}

void showRecordingFailure(QWidget* parent, const QString& fileName, const QString& error)
{
    showError(parent, QStringLiteral("Die Aufzeichnung in %1 wurde beendet, weil nicht mehr "
                                     "geschrieben werden konnte:\n%2\n\nDie bis dahin "
                                     "geschriebenen Datensätze bleiben erhalten.")
                          .arg(QDir::toNativeSeparators(fileName), error));
}

} // namespace linkpanel
