// SPDX-License-Identifier: MIT
#pragma once
// The benchmark's figures and its table: every figure of a stream beside the floor's of the
// same moment and their ratio.

#include "line_sink.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Figures {
    std::size_t n = 0;
    std::optional<double> first; // offset of the first frame from its ideal time, ms
    double p50 = 0, p99 = 0, max = 0;
    std::optional<double> last; // offset of the last frame from its ideal time, ms
};

// A stream's frames against their ideal times (the n-th at firstIdeal + n periods): the first
// frame's offset on its own, then the tick errors taken around the median offset, so that a
// constant delay of the whole stream (the way through the serial layer) does not count as
// error, and the last frame's offset.
Figures streamFigures(const std::vector<Nanos>& arrivals, Nanos firstIdeal, Nanos period);
Figures latencyFigures(std::vector<double> latenciesMs);

// A stream with the display stopped in its middle: of the frames whose ideal time fell within
// the stop, how many arrived within 1 ms of it (taken around the stream's median offset, as
// above); and how late the last frame came.
struct StallFigures {
    std::size_t due = 0;
    std::size_t arrived = 0; // of all the stream's frames
    double withinShare = 0;  // 0 to 1
    double endMs = 0;
};
StallFigures stallFigures(const std::vector<Nanos>& arrivals, Nanos firstIdeal, Nanos period,
                          Nanos stoppedAt, Nanos resumedAt, std::size_t expected);

struct StallRow {
    std::string measure;
    StallFigures panel;
    StallFigures floor;
};

struct Row {
    std::string measure;
    Figures panel;
    std::optional<Figures> floor;
};

struct CpuPerTick {
    double panelUs = 0;
    double engineUs = 0; // the engine thread's share of panelUs
    double floorUs = 0;
};

// The p99 of a stream's tick errors and of the floor's at the same time, in one round.
struct ScheduleP99 {
    double panelMs = 0;
    double floorMs = 0;
};

struct Report {
    QString baud;
    int loadProcesses = 0;
    QString scheduling; // what the engine thread and the far ends' readers were granted
    std::vector<Row> rows;
    // By period in ms, one entry a round: the panel's rounds alternate with the peer's.
    std::map<int, std::vector<CpuPerTick>> cpu;
    std::map<int, std::vector<double>> peerCpuUs; // the minimal Qt peer's
    std::map<int, std::vector<ScheduleP99>> scheduleP99;
    std::vector<StallRow> stalls;
    int holdStallFrames = -1;
    double engineCallsPerTick = -1, windowCallsPerTick = -1;
    QStringList counts1s, counts450ms;
    double idleCpuPercent = -1;
    double stoppedLineEngineCpuPercent = -1; // after a run whose line stopped taking bytes
    double displayTextNs = 0, generalTextNs = 0;
    std::vector<std::string> notes;

    void print(const QString& csvPath) const;
};

} // namespace bench
