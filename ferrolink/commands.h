#pragma once

#include <QStringList>

namespace ferrolink {

// The commands; each takes the words after its name and returns the exit code.
int runList(const QStringList& words);
int runSend(const QStringList& words);
int runPoll(const QStringList& words);
int runImage(const QStringList& words);
int runFlash(const QStringList& words);
int runGateway(const QStringList& words);

} // namespace ferrolink
