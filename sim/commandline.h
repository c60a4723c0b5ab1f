#pragma once

#include "mastermodule.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

class QCoreApplication;

namespace sim {

// The module on the serial line as the command line describes it.
struct SerialSetup
{
    int baudrate = 0; // the application firmware's
    bool bootloader = false;
    std::map<int, char> failedPages; // page → the bootloader's error letter
    bool silent = false;
    bool randomBytes = false;
    bool paced = false;
    QString imagePath;    // empty: the flashed pages are written nowhere
    QString settingsFile; // empty: the device is only printed
    int port = 0;         // 0: the lowest free number
};

// What the simulator is asked to be.
struct Setup
{
    std::uint32_t seed = 1;
    std::optional<MasterModule::Options> master; // empty with --no-master
    int masters = 1; // each like master, with a seed one higher than the one before
    std::chrono::milliseconds answerDelay{0}; // from a request to the master's answer
    bool uhid = false;
    bool logReports = false;
    bool timedLog = false; // the report log with times, answers included
    QString socketPath;
    std::optional<SerialSetup> serial;
};

// Reads the application's command line; --help prints the options and ends the program, as
// QCommandLineParser does. Returns nullopt with error set for a command line that cannot be
// followed.
std::optional<Setup> parseCommandLine(const QCoreApplication& app, QString& error);

} // namespace sim
