// SPDX-License-Identifier: MIT
#include "report.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {
namespace {

// Picks an element of an ascending vector at the rank rounded down, with no interpolation: for 10
// values and q 0.99, floor(0.99 * 9) is 8, the ninth value and not the maximum. The vector must
// not be empty, since size() - 1 would wrap around; each caller returns early in that case.
double quantile(const std::vector<double>& sorted, double q) {
    return sorted[std::size_t(std::floor(q * double(sorted.size() - 1)))];
}

// Takes the vector by value because it sorts it. An empty one leaves n and the three figures at
// zero; first and last are left to the caller.
void fillSpread(Figures& figures, std::vector<double> magnitudes) {
    figures.n = magnitudes.size();
    if (magnitudes.empty())
        return;
    std::sort(magnitudes.begin(), magnitudes.end());
    figures.p50 = quantile(magnitudes, 0.50);
    figures.p99 = quantile(magnitudes, 0.99);
    figures.max = magnitudes.back();
}

// The name padded to a width in characters, not bytes: the captions are Cyrillic.
std::string padded(const std::string& text, int width) {
    // QString counts UTF-16 units, so ПЛАВНО is 6 here though it is 12 bytes in UTF-8, and a width
    // of 34 adds 28 spaces. A longer text is returned whole, not cut.
    const auto length = int(QString::fromStdString(text).size());
    return text + std::string(std::size_t(std::max(0, width - length)), ' ');
}

// Each form fills 15 characters, the width of the header's columns, so a change to one format
// needs the same change in the others. With 0.5 against a floor of 0.25 the cell shows 0.500 and
// x2.0. The ratio is of magnitudes, because offsets can be negative.
std::string cell(std::optional<double> value, std::optional<double> floor) {
    char text[40];
    if (!value)
        return "       -       ";
    // A floor this close to zero gives no meaningful ratio, so the value is then printed alone.
    if (floor && std::fabs(*floor) > 1e-9)
        std::snprintf(text, sizeof text, "%8.3f x%-5.1f", *value,
                      std::fabs(*value) / std::fabs(*floor));
    else
        std::snprintf(text, sizeof text, "%8.3f       ", *value);
    return text;
}

// A missing value becomes an empty CSV field, which keeps it apart from a measured 0.0000.
// QString::number writes a decimal point in any locale, so the number never adds a comma of its
// own.
QString csvValue(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 4) : QString();
}

} // namespace

// The index in arrivals is taken as the frame's number, so a lost frame shifts the ones after it
// by a period. With a period of 1 ms from 0 and arrivals at 2.0, 3.1 and 4.0 ms, the offsets are
// 2.0, 2.1 and 2.0, the median 2.0 and the errors 0, 0.1 and 0: max is 0.1, while first and last
// stay 2.0.
Figures streamFigures(const std::vector<Nanos>& arrivals, Nanos firstIdeal, Nanos period) {
    Figures figures;
    if (arrivals.empty())
        return figures;
    std::vector<double> offsets;
    for (std::size_t i = 0; i < arrivals.size(); ++i)
        offsets.push_back(toMs(arrivals[i] - firstIdeal - Nanos(i) * period));
    // Sorted as a copy: offsets must keep the order of arrival for front() and back() below.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = quantile(sorted, 0.5);
    std::vector<double> errors;
    for (const double offset : offsets)
        errors.push_back(std::fabs(offset - median));
    fillSpread(figures, errors);
    figures.first = offsets.front();
    figures.last = offsets.back();
    return figures;
}

// Works in Nanos up to the final conversion. With no arrivals it returns before the loop, so due
// stays 0 as well.
StallFigures stallFigures(const std::vector<Nanos>& arrivals, Nanos firstIdeal, Nanos period,
                          Nanos stoppedAt, Nanos resumedAt, std::size_t expected) {
    StallFigures figures;
    figures.arrived = arrivals.size();
    if (arrivals.empty())
        return figures;
    std::vector<Nanos> offsets;
    for (std::size_t i = 0; i < arrivals.size(); ++i)
        offsets.push_back(arrivals[i] - firstIdeal - Nanos(i) * period);
    std::vector<Nanos> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values, where quantile() would give
    // the lower one.
    const Nanos median = sorted[sorted.size() / 2];
    std::size_t within = 0;
    // Runs over the expected frames, not the arrived ones, so a frame that never came still counts
    // as due. With a period of 1 ms from 0 and a stop from 10 to 12 ms, both ends included, frames
    // 10, 11 and 12 are due; if only 12 frames arrived, frame 12 has no offset and the share is at
    // most 2/3.
    for (std::size_t i = 0; i < expected; ++i) {
        const Nanos ideal = firstIdeal + Nanos(i) * period;
        if (ideal < stoppedAt || ideal > resumedAt)
            continue;
        ++figures.due;
        // The index check has to come first, as offsets may be shorter than expected. The limit is
        // 1 ms in nanoseconds, early or late.
        if (i < offsets.size() && std::llabs(offsets[i] - median) <= 1'000'000)
            ++within;
    }
    figures.withinShare = figures.due ? double(within) / double(figures.due) : 0;
    // Signed: positive when the last arrived frame is later than the stream's median offset.
    figures.endMs = toMs(offsets.back() - median);
    return figures;
}

// Latencies have no ideal times, so first and last stay unset and their cells show a dash.
Figures latencyFigures(std::vector<double> latenciesMs) {
    Figures figures;
    fillSpread(figures, std::move(latenciesMs));
    return figures;
}

// Fills the console and the CSV in one pass, section by section. Sections without data are mostly
// skipped, by an empty container or by a default (-1 or 0) that marks a measure not taken.
void Report::print(const QString& csvPath) const {
    std::printf("\nline at %s baud", qPrintable(baud));
    if (loadProcesses > 0)
        std::printf("; under load: %d busy processes, one per core", loadProcesses);
    if (!scheduling.isEmpty())
        std::printf("\n%s", qPrintable(scheduling));
    std::printf("\nms; \"xR\" is the ratio to the floor measured at the same time; tick errors "
                "are around each stream's median offset\n\n");
    std::printf("%s %6s %-15s%-15s%-15s%-15s%-15s\n", padded("measure", 34).c_str(), "n",
                "  first frame", "  p50", "  p99", "  max", "  last frame");
    QFile csv(csvPath);
    // If the file can't be opened, the console report still comes out in full and the CSV writes
    // are skipped.
    const bool writeCsv = csv.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (writeCsv)
        csv.write("measure,source,n,first_ms,p50_ms,p99_ms,max_ms,last_ms\n");
    // Each arg() call fills the lowest-numbered placeholders still left, so the chain has to
    // follow the order of the columns.
    auto csvLine = [&](const Row& row, const char* source, const Figures& f) {
        if (writeCsv)
            csv.write(QStringLiteral("\"%1\",%2,%3,%4,%5,%6,%7,%8\n")
                          .arg(QString::fromStdString(row.measure), QString::fromLatin1(source))
                          .arg(f.n)
                          .arg(csvValue(f.first), csvValue(f.p50), csvValue(f.p99), csvValue(f.max),
                               csvValue(f.last))
                          .toUtf8());
    };
    for (const Row& row : rows) {
        const Figures& p = row.panel;
        const std::optional<Figures>& f = row.floor;
        // Reads a plain member of the floor as an optional, empty when the row has no floor, so
        // that cell() leaves the ratio out. The members first and last are optional already and
        // don't go through it.
        auto of = [&f](auto member) {
            return f ? std::optional<double>((*f).*member) : std::nullopt;
        };
        std::printf("%s %6zu %s%s%s%s%s\n", padded(row.measure, 34).c_str(), p.n,
                    cell(p.first, f ? f->first : std::nullopt).c_str(),
                    cell(p.p50, of(&Figures::p50)).c_str(), cell(p.p99, of(&Figures::p99)).c_str(),
                    cell(p.max, of(&Figures::max)).c_str(),
                    cell(p.last, f ? f->last : std::nullopt).c_str());
        csvLine(row, "panel", p);
        if (f) {
            // The floor's own line passes no floor to cell(), so it carries no ratios.
            std::printf("%s %6zu %s%s%s%s%s\n", padded("  floor, same time", 34).c_str(), f->n,
                        cell(f->first, {}).c_str(), cell(f->p50, {}).c_str(),
                        cell(f->p99, {}).c_str(), cell(f->max, {}).c_str(),
                        cell(f->last, {}).c_str());
            csvLine(row, "floor", *f);
        }
    }

    if (!stalls.empty()) {
        std::printf("\nthe display stopped during a 1 ms run: frames due in the stop within 1 ms "
                    "of their time, and the run's end against its ideal time\n");
        for (const StallRow& row : stalls) {
            std::printf("%s due %5zu  within 1 ms: panel %6.2f %%  floor %6.2f %%   end: panel "
                        "%+8.3f ms  floor %+8.3f ms  (frames %zu / %zu)\n",
                        padded(row.measure, 40).c_str(), row.panel.due, 100 * row.panel.withinShare,
                        100 * row.floor.withinShare, row.panel.endMs, row.floor.endMs,
                        row.panel.arrived, row.floor.arrived);
            // One arg() call replaces every %1, so the measure is given once for the four lines.
            if (writeCsv)
                csv.write(QStringLiteral("\"%1: within 1 ms (%)\",panel,%2\n"
                                         "\"%1: within 1 ms (%)\",floor,%3\n"
                                         "\"%1: end (ms)\",panel,%4\n"
                                         "\"%1: end (ms)\",floor,%5\n")
                              .arg(QString::fromStdString(row.measure))
                              .arg(100 * row.panel.withinShare, 0, 'f', 2)
                              .arg(100 * row.floor.withinShare, 0, 'f', 2)
                              .arg(row.panel.endMs, 0, 'f', 3)
                              .arg(row.floor.endMs, 0, 'f', 3)
                              .toUtf8());
        }
    }
    // Zero frames is a real result and is printed; only the default of -1 hides the line.
    if (holdStallFrames >= 0)
        std::printf("frames of a hold while the display was stopped for 2 s: %d (the engine ends "
                    "an unconfirmed hold after the display's round trip and 250 ms, about "
                    "250 ms here: 2 or 3 expected; 17 without it)\n",
                    holdStallFrames);

    // Sorts its own copy, so the callers' vectors keep the order of the rounds. No values give 0,
    // which the divisions below test for; an even count gives the lower middle value.
    const auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        return quantile(values, 0.5);
    };
    const auto joined = [](const std::vector<double>& values, int decimals) {
        QStringList texts;
        for (const double value : values)
            texts << QString::number(value, 'f', decimals);
        return texts.join(' ');
    };
    if (!scheduleP99.empty())
        std::printf("\np99 of the tick errors, the median of the rounds (each round's ratio to "
                    "the floor's p99 in brackets)\n");
    for (const auto& [periodMs, rounds] : scheduleP99) {
        std::vector<double> panelP99, floorP99, ratios;
        for (const ScheduleP99& round : rounds) {
            panelP99.push_back(round.panelMs);
            floorP99.push_back(round.floorMs);
            // A zero keeps one entry for each round in the brackets when the floor's p99 is 0.
            ratios.push_back(round.floorMs > 0 ? round.panelMs / round.floorMs : 0.0);
        }
        // The printed ratio is that of the two medians, not the median of the ratios. Panel rounds
        // of 1, 2 and 3 ms against floors of 1, 1 and 2 ms give 2 / 1, x2.00, with 1.00 2.00 1.50
        // in the brackets.
        const double panelMedian = median(panelP99), floorMedian = median(floorP99);
        std::printf("  %4d ms, %zu rounds: panel %.3f ms, floor %.3f ms: x%.2f  (%s)\n", periodMs,
                    rounds.size(), panelMedian, floorMedian,
                    floorMedian > 0 ? panelMedian / floorMedian : 0.0,
                    qPrintable(joined(ratios, 2)));
        if (writeCsv)
            csv.write(QStringLiteral("\"p99 %1 ms, median of rounds (ms)\",panel,%2\n"
                                     "\"p99 %1 ms, median of rounds (ms)\",floor,%3\n")
                          .arg(periodMs)
                          .arg(panelMedian, 0, 'f', 4)
                          .arg(floorMedian, 0, 'f', 4)
                          .toUtf8());
    }

    std::printf("\nCPU per tick (us), the median of the rounds: period  panel (window + engine)  "
                "minimal Qt peer  panel/peer (each round's)  floor thread\n");
    for (const auto& [periodMs, rounds] : cpu) {
        std::vector<double> panelUs, engineUs, floorUs, ratios;
        // Looked up with find(), since operator[] would insert and can't be used in a const
        // method. A period without peer rounds gives an empty vector, and so a peer median and
        // ratio of 0.
        const auto peer = peerCpuUs.find(periodMs);
        const std::vector<double> peerUs =
            peer != peerCpuUs.end() ? peer->second : std::vector<double>{};
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            panelUs.push_back(rounds[i].panelUs);
            engineUs.push_back(rounds[i].engineUs);
            floorUs.push_back(rounds[i].floorUs);
            // Rounds are paired by index. One without a positive peer value is left out, so the
            // brackets can hold fewer entries than there are rounds.
            if (i < peerUs.size() && peerUs[i] > 0)
                ratios.push_back(rounds[i].panelUs / peerUs[i]);
        }
        const double panel = median(panelUs), engine = median(engineUs),
                     peerMedian = median(peerUs);
        // The engine's time is part of the panel's, so the window's share is the difference:
        // medians of 30 and 12 us print as 30.0 = 18.0 + 12.0.
        const QString split = QStringLiteral("%1 = %2 + %3")
                                  .arg(panel, 0, 'f', 1)
                                  .arg(panel - engine, 0, 'f', 1)
                                  .arg(engine, 0, 'f', 1);
        std::printf(
            "                                   %4d ms  %23s  %15.1f  %10.2f (%s)  %12.1f\n",
            periodMs, qPrintable(split), peerMedian, peerMedian > 0 ? panel / peerMedian : 0.0,
            qPrintable(joined(ratios, 2)), median(floorUs));
        if (writeCsv)
            csv.write(QStringLiteral("\"cpu per tick %1 ms (us)\",panel,%2\n"
                                     "\"cpu per tick %1 ms (us)\",peer,%3\n"
                                     "\"cpu per tick %1 ms (us)\",floor,%4\n")
                          .arg(periodMs)
                          .arg(panel, 0, 'f', 2)
                          .arg(peerMedian, 0, 'f', 2)
                          .arg(median(floorUs), 0, 'f', 2)
                          .toUtf8());
    }
    // The engine's figure alone decides whether both are printed, so the two have to be set
    // together.
    if (engineCallsPerTick >= 0)
        std::printf("system calls per tick of a 1 ms run: engine thread %.2f, window thread %.2f\n",
                    engineCallsPerTick, windowCallsPerTick);
    // The 450 ms counts depend on this check too, here and in the CSV: without 1 s counts they are
    // not shown.
    if (!counts1s.isEmpty()) {
        std::printf("\nframes of a 1 s hold on ВРАЩАТЬ НАЛЕВО (9 expected): %s\n",
                    qPrintable(counts1s.join(' ')));
        std::printf("frames of a 450 ms hold on the right ПЛАВНО (5 expected): %s\n",
                    qPrintable(counts450ms.join(' ')));
    }
    if (idleCpuPercent >= 0)
        std::printf("CPU of the window's and the engine's threads while idle with the port open: "
                    "%.3f %%\n",
                    idleCpuPercent);
    if (stoppedLineEngineCpuPercent >= 0)
        std::printf("CPU of the engine's thread after a run whose line stopped taking bytes, the "
                    "line still stopped: %.3f %%\n",
                    stoppedLineEngineCpuPercent);
    // Unlike the measures above, this one has 0 as its mark for not taken.
    if (displayTextNs > 0)
        std::printf("read-out text of a whole number: %.0f ns, QLocale's general path %.0f ns\n",
                    displayTextNs, generalTextNs);
    for (const std::string& note : notes)
        std::printf("note: %s\n", note.c_str());
    if (writeCsv) {
        if (!counts1s.isEmpty())
            csv.write(QStringLiteral("\"frames of a 1 s hold (9 expected)\",panel,%1\n"
                                     "\"frames of a 450 ms hold (5 expected)\",panel,%2\n")
                          .arg(counts1s.join(' '), counts450ms.join(' '))
                          .toUtf8());
        // These rows have no check of their own: a measure not taken appears with its default, as
        // -1.00 or -1.0000.
        csv.write(QStringLiteral("\"system calls per tick, 1 ms\",engine,%1\n"
                                 "\"system calls per tick, 1 ms\",window,%2\n"
                                 "\"idle cpu (%)\",panel,%3\n")
                      .arg(engineCallsPerTick, 0, 'f', 2)
                      .arg(windowCallsPerTick, 0, 'f', 2)
                      .arg(idleCpuPercent, 0, 'f', 4)
                      .toUtf8());
        std::printf("\nCSV: %s\n", qPrintable(csvPath));
    }
}

} // namespace bench
