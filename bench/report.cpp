// SPDX-License-Identifier: MIT
#include "report.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {
namespace {

double quantile(const std::vector<double>& sorted, double q) {
    return sorted[std::size_t(std::floor(q * double(sorted.size() - 1)))];
}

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
    const auto length = int(QString::fromStdString(text).size());
    return text + std::string(std::size_t(std::max(0, width - length)), ' ');
}

std::string cell(std::optional<double> value, std::optional<double> floor) {
    char text[40];
    if (!value)
        return "       -       ";
    if (floor && std::fabs(*floor) > 1e-9)
        std::snprintf(text, sizeof text, "%8.3f x%-5.1f", *value,
                      std::fabs(*value) / std::fabs(*floor));
    else
        std::snprintf(text, sizeof text, "%8.3f       ", *value);
    return text;
}

QString csvValue(std::optional<double> value) {
    return value ? QString::number(*value, 'f', 4) : QString();
}

} // namespace

Figures streamFigures(const std::vector<Nanos>& arrivals, Nanos firstIdeal, Nanos period) {
    Figures figures;
    if (arrivals.empty())
        return figures;
    std::vector<double> offsets;
    for (std::size_t i = 0; i < arrivals.size(); ++i)
        offsets.push_back(toMs(arrivals[i] - firstIdeal - Nanos(i) * period));
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = quantile(sorted, 0.5);
    std::vector<double> errors;
    for (const double offset : offsets)
        errors.push_back(std::fabs(offset - median));
    fillSpread(figures, errors);
    figures.first = offsets.front();
    figures.last = offsets.back();
    figures.drift = offsets.back() - offsets.front();
    return figures;
}

Figures latencyFigures(std::vector<double> latenciesMs) {
    Figures figures;
    fillSpread(figures, std::move(latenciesMs));
    return figures;
}

void Report::print(const QString& csvPath) const {
    std::printf("\nline at %s baud", qPrintable(baud));
    if (loadProcesses > 0)
        std::printf("; under load: %d busy processes, one per core", loadProcesses);
    std::printf("\nms; \"xR\" is the ratio to the floor measured at the same time; tick errors "
                "are around each stream's median offset\n\n");
    std::printf("%s %6s %-15s%-15s%-15s%-15s%-15s%-15s\n", padded("measure", 34).c_str(), "n",
                "  first frame", "  p50", "  p99", "  max", "  last frame", "  drift");
    QFile csv(csvPath);
    const bool writeCsv = csv.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (writeCsv)
        csv.write("measure,source,n,first_ms,p50_ms,p99_ms,max_ms,last_ms,drift_ms\n");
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
        auto of = [&f](auto member) {
            return f ? std::optional<double>((*f).*member) : std::nullopt;
        };
        std::printf("%s %6zu %s%s%s%s%s%s\n", padded(row.measure, 34).c_str(), p.n,
                    cell(p.first, f ? f->first : std::nullopt).c_str(),
                    cell(p.p50, of(&Figures::p50)).c_str(), cell(p.p99, of(&Figures::p99)).c_str(),
                    cell(p.max, of(&Figures::max)).c_str(),
                    cell(p.last, f ? f->last : std::nullopt).c_str(),
                    cell(p.drift, f ? f->drift : std::nullopt).c_str());
        csvLine(row, "panel", p);
        if (f) {
            std::printf("%s %6zu %s%s%s%s%s%s\n", padded("  floor, same time", 34).c_str(), f->n,
                        cell(f->first, {}).c_str(), cell(f->p50, {}).c_str(),
                        cell(f->p99, {}).c_str(), cell(f->max, {}).c_str(),
                        cell(f->last, {}).c_str(), cell(f->drift, {}).c_str());
            csvLine(row, "floor", *f);
        }
    }

    std::printf("\nCPU per tick (us): period  panel UI thread  floor thread  panel/floor\n");
    for (const auto& [periodMs, c] : cpu) {
        std::printf("                   %4d ms  %15.1f  %12.1f  %11.1f\n", periodMs, c.panelUs,
                    c.floorUs, c.floorUs > 0 ? c.panelUs / c.floorUs : 0.0);
        if (writeCsv)
            csv.write(QStringLiteral("\"cpu per tick %1 ms (us)\",panel,%2\n"
                                     "\"cpu per tick %1 ms (us)\",floor,%3\n")
                          .arg(periodMs)
                          .arg(c.panelUs, 0, 'f', 2)
                          .arg(c.floorUs, 0, 'f', 2)
                          .toUtf8());
    }
    if (timerfdLoopCpuUs > 0) {
        std::printf("minimal timerfd + write loop, 1 ms: %.1f us per tick", timerfdLoopCpuUs);
        if (const auto one = cpu.find(1); one != cpu.end())
            std::printf("; the panel's 1 ms tick is %.2fx that (aim: 2x or less)",
                        one->second.panelUs / timerfdLoopCpuUs);
        std::printf("\n");
    }
    if (!counts1s.isEmpty()) {
        std::printf("\nframes of a 1 s hold on ВРАЩАТЬ НАЛЕВО (9 expected): %s\n",
                    qPrintable(counts1s.join(' ')));
        std::printf("frames of a 450 ms hold on the right ПЛАВНО (5 expected): %s\n",
                    qPrintable(counts450ms.join(' ')));
    }
    if (idleCpuPercent >= 0)
        std::printf("CPU of the user-interface thread while idle with the port open: %.3f %%\n",
                    idleCpuPercent);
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
        csv.write(QStringLiteral("\"timerfd loop cpu per tick (us)\",reference,%1\n"
                                 "\"idle cpu (%)\",panel,%2\n")
                      .arg(timerfdLoopCpuUs, 0, 'f', 2)
                      .arg(idleCpuPercent, 0, 'f', 4)
                      .toUtf8());
        std::printf("\nCSV: %s\n", qPrintable(csvPath));
    }
}

} // namespace bench
