#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <string>

namespace gateway {

// What the gateway keeps of one master between runs: what each slave's outputs and the
// master's power were last set to, so that a restart sets them again.
struct MasterState
{
    std::map<int, std::array<bool, 2>> outputs; // by slave address 1-255: out1, out2
    std::optional<int> power;                   // 0 to kMaxPowerLevel

    bool operator==(const MasterState&) const = default;
};

// Largest state file read: a master with 255 slaves needs about a quarter of it.
constexpr qsizetype kMaxStateFileBytes = 64 * 1024;

// <stateDir>/<masterId>.state; masterId as masterIds() makes it (one safe file name).
QString stateFilePath(const QString& stateDir, const std::string& masterId);

struct LoadedState
{
    MasterState state;
    // What was not taken and why, a line each; empty when all was. A missing file is an empty
    // state without a problem (the first run).
    QStringList problems;
};

// The state in the file at `path`. Never fails: a file that is too large, is not a regular
// file or cannot be read gives an empty state, an entry that is unknown or invalid is left
// out; a problem says so each time. Never waits on a FIFO or a device.
LoadedState loadState(const QString& path);

// Replaces the file at `path` with `state` all at once: written to a new file in the same
// folder, flushed to the disk and renamed over the old one. On any failure the old file
// stays as it was, byte for byte, no new file is left behind and the answer is why, in the
// system's words; nothing when it was saved. Something at `path` that is not a regular file
// (a directory, a link, a FIFO) is never replaced.
std::optional<QString> saveState(const QString& path, const MasterState& state);

} // namespace gateway
