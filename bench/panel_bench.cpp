// Timing benchmark of the panel: how closely its streams keep their period, how soon a press
// reaches the line, and what it costs. It drives the real window and serial layer, and a reader
// thread timestamps every frame where it arrives, at the far end of a pseudo-terminal. Not a
// pass/fail test: it reports, beside the same figures for a bare clock_nanosleep loop, the
// floor of this machine.

#include "panel/form1.h"
#include "timing/periodic_timer.h"
#include "pseudo_terminal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Nanos = std::int64_t;

Nanos clockNow(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return Nanos(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
Nanos now() {
    return clockNow(CLOCK_MONOTONIC);
}
Nanos threadCpu() {
    return clockNow(CLOCK_THREAD_CPUTIME_ID);
}
double toMs(Nanos ns) {
    return double(ns) / 1e6;
}

// Timestamps every whole frame as it arrives at the far end.
class LineReader : public QObject {
    Q_OBJECT
public:
    explicit LineReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~LineReader() override {
        stop_ = true;
        thread_.join();
    }
    std::size_t frames() {
        std::lock_guard lock(mutex_);
        return arrivals_.size();
    }
    std::vector<Nanos> arrivalsFrom(std::size_t first) {
        std::lock_guard lock(mutex_);
        return {arrivals_.begin() + std::ptrdiff_t(std::min(first, arrivals_.size())),
                arrivals_.end()};
    }

signals:
    void arrived();

private:
    void run() {
        std::size_t pendingBytes = 0;
        while (!stop_) {
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            const Nanos at = now();
            if (n <= 0)
                continue;
            pendingBytes += std::size_t(n);
            {
                std::lock_guard lock(mutex_);
                for (; pendingBytes >= 4; pendingBytes -= 4)
                    arrivals_.push_back(at);
            }
            emit arrived();
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Nanos> arrivals_;
    std::thread thread_;
};

struct Stats {
    std::size_t n = 0;
    double p50 = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> values) {
    Stats stats;
    stats.n = values.size();
    if (values.empty())
        return stats;
    for (double& v : values)
        v = std::fabs(v);
    std::sort(values.begin(), values.end());
    auto at = [&values](double q) {
        return values[std::size_t(std::floor(q * double(values.size() - 1)))];
    };
    stats.p50 = at(0.50);
    stats.p99 = at(0.99);
    stats.max = values.back();
    return stats;
}

// Error of each arrival against the ideal schedule: the n-th at n periods after the first.
std::vector<double> scheduleErrors(const std::vector<Nanos>& arrivals, double periodMs) {
    std::vector<double> errors;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        errors.push_back(toMs(arrivals[i] - arrivals[0]) - double(i) * periodMs);
    return errors;
}

// The floor of this machine, measured the same way: a bare loop that sleeps to absolute
// deadlines and writes a frame at each, on a pseudo-terminal of its own.
class Floor {
public:
    Floor() : reader_(far_.masterDescriptor()) {
        writer_ = ::open(QFile::encodeName(far_.slavePath()).constData(), O_RDWR | O_NOCTTY);
        termios attributes{};
        ::tcgetattr(writer_, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(writer_, TCSANOW, &attributes);
    }
    ~Floor() { ::close(writer_); }

    std::vector<Nanos> nanosleepStream(double periodMs, int ticks) {
        const std::size_t first = reader_.frames();
        const Nanos period = Nanos(periodMs * 1e6);
        Nanos next = now();
        for (int i = 0; i < ticks; ++i) {
            next += period;
            const timespec deadline{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            send();
        }
        return collect(first, ticks);
    }

    // A bare precise QTimer at the same period, for comparison with the panel's own timer.
    std::vector<Nanos> qtimerStream(int periodMs, int ticks) {
        const std::size_t first = reader_.frames();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(periodMs);
        QEventLoop loop;
        int sent = 0;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            send();
            if (++sent == ticks)
                loop.quit();
        });
        timer.start();
        loop.exec();
        return collect(first, ticks);
    }

private:
    void send() {
        static const char frame[4] = {0x32, 0x00, 0x00, 0x23};
        if (::write(writer_, frame, sizeof frame) != sizeof frame)
            std::fprintf(stderr, "floor: short write\n");
    }
    std::vector<Nanos> collect(std::size_t first, int ticks) {
        for (int waited = 0; reader_.frames() < first + std::size_t(ticks) && waited < 1000;
             ++waited)
            ::usleep(1000);
        return reader_.arrivalsFrom(first);
    }

    PseudoTerminal far_;
    LineReader reader_;
    int writer_ = -1;
};

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Row {
    std::string measure;
    Stats panel;
    std::optional<Stats> floor;
    std::optional<double> drift;
};

class Bench {
public:
    Bench(bool quick, QString csvPath) : quick_(quick), csvPath_(std::move(csvPath)) {}

    int run() {
        if (!far_.isValid() || !far_.linkAsPort(folder_.path(), 1)) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            return 1;
        }
        form_ = std::make_unique<panel::Form1>(
            panel::PanelOptions{folder_.path(), [this](const QString& m) {
                                    messages_ << m;
                                }});
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get()))
            return 1;
        reader_ = std::make_unique<LineReader>(far_.masterDescriptor());
        QTest::mouseClick(button("btnOpenPort"), Qt::LeftButton);
        if (!button("btnClosePort")->isEnabled()) {
            std::fprintf(stderr, "the port did not open: %s\n", qPrintable(messages_.join(' ')));
            return 1;
        }

        measureLatency();
        measureHold("hold 120 ms (ВРАЩАТЬ НАЛЕВО)", "btnLeft", 120, scaled(80));
        measureHold("hold 100 ms (ПЛАВНО, left)", "Command2", 100, scaled(100));
        measureRun("step run 1000 ms", 1000, quick_ ? 5 : 10);
        measureRun("step run 20 ms", 20, scaled(1000));
        measureRun("step run 1 ms", 1, std::max(1000, scaled(2000)));
        measureReference();
        measureCounts();
        measureIdle();
        print();
        return 0;
    }

private:
    int scaled(int ticks) const { return quick_ ? std::max(10, ticks / 5) : ticks; }
    QAbstractButton* button(const char* name) const {
        return form_->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    timing::PeriodicTimer* timer(const char* name) const {
        return form_->findChild<timing::PeriodicTimer*>(QString::fromLatin1(name));
    }
    void setEntry(const char* name, const QString& text) {
        form_->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
    }
    // Turns the event loop until the reader has seen this many frames in all.
    bool waitForFrames(std::size_t count, int timeoutMs) {
        if (reader_->frames() >= count)
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        const auto connection = QObject::connect(reader_.get(), &LineReader::arrived, &loop, [&] {
            if (reader_->frames() >= count)
                loop.quit();
        });
        loop.exec();
        QObject::disconnect(connection);
        return reader_->frames() >= count;
    }

    void measureLatency() {
        std::vector<double> latencies;
        QAbstractButton* held = button("btnLeft");
        for (int i = 0; i < scaled(200); ++i) {
            const std::size_t before = reader_->frames();
            const Nanos pressed = now();
            QTest::mousePress(held, Qt::LeftButton);
            const bool arrived = waitForFrames(before + 1, 1000);
            QTest::mouseRelease(held, Qt::LeftButton);
            if (arrived)
                latencies.push_back(toMs(reader_->arrivalsFrom(before).front() - pressed));
            runEventLoopFor(5);
        }
        rows_.push_back({"press-to-first-byte latency", statsOf(latencies), std::nullopt, {}});
    }

    void measureHold(const char* measure, const char* name, int periodMs, int ticks) {
        const std::size_t first = reader_->frames();
        QTest::mousePress(button(name), Qt::LeftButton);
        runEventLoopFor(ticks * periodMs + periodMs / 2);
        QTest::mouseRelease(button(name), Qt::LeftButton);
        runEventLoopFor(50);
        addStream(measure, reader_->arrivalsFrom(first), periodMs, ticks);
    }

    void measureRun(const char* measure, int periodMs, int ticks) {
        setEntry("txtPulseNum", QString::number(periodMs));
        setEntry("txtPulsePeriod", QString::number(ticks));
        const std::size_t first = reader_->frames();
        const Nanos cpuBefore = threadCpu();
        QTest::mouseClick(button("btnStart"), Qt::LeftButton);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!timer("StepTimer")->isActive())
                loop.quit();
        });
        poll.start(50);
        loop.exec();
        const Nanos cpu = threadCpu() - cpuBefore;
        runEventLoopFor(50);
        const auto arrivals = reader_->arrivalsFrom(first);
        addStream(measure, arrivals, periodMs, ticks);
        if (periodMs == 1 && !arrivals.empty())
            cpuPerTickUs_ = double(cpu) / 1e3 / double(arrivals.size());
    }

    void addStream(const char* measure, const std::vector<Nanos>& arrivals, int periodMs,
                   int ticks) {
        const auto errors = scheduleErrors(arrivals, periodMs);
        rows_.push_back({measure, statsOf(errors),
                         statsOf(scheduleErrors(floor_.nanosleepStream(periodMs, ticks), periodMs)),
                         errors.empty() ? std::nullopt : std::optional(errors.back())});
    }

    void measureReference() {
        for (const int periodMs : {120, 1}) {
            const int ticks = periodMs == 1 ? std::max(1000, scaled(2000)) : scaled(50);
            const auto errors = scheduleErrors(floor_.qtimerStream(periodMs, ticks), periodMs);
            rows_.push_back(
                {"bare Qt::PreciseTimer " + std::to_string(periodMs) + " ms", statsOf(errors),
                 statsOf(scheduleErrors(floor_.nanosleepStream(periodMs, ticks), periodMs)),
                 errors.empty() ? std::nullopt : std::optional(errors.back())});
        }
    }

    int framesOfHold(const char* name, int holdMs) {
        const std::size_t first = reader_->frames();
        QTest::mousePress(button(name), Qt::LeftButton);
        QEventLoop loop;
        QTimer::singleShot(holdMs, Qt::PreciseTimer, &loop, [&] {
            QTest::mouseRelease(button(name), Qt::LeftButton);
            loop.quit();
        });
        loop.exec();
        runEventLoopFor(200);
        return int(reader_->frames() - first);
    }

    void measureCounts() {
        for (int i = 0; i < 5; ++i) {
            counts1s_ << QString::number(framesOfHold("btnLeft", 1000));
            counts450ms_ << QString::number(framesOfHold("Command3", 450));
        }
    }

    void measureIdle() {
        const int ms = quick_ ? 1000 : 3000;
        const Nanos cpuBefore = threadCpu();
        runEventLoopFor(ms);
        idleCpuPercent_ = double(threadCpu() - cpuBefore) / 1e6 / ms * 100.0;
    }

    void print() {
        std::printf("\n%-34s %6s %9s %9s %9s | %9s %9s | %8s %10s\n", "measure (tick error, ms)",
                    "n", "p50", "p99", "max", "floor p50", "floor p99", "p99/floor", "last frame");
        QFile csv(csvPath_);
        const bool writeCsv = csv.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (writeCsv)
            csv.write("measure,n,p50_ms,p99_ms,max_ms,floor_p50_ms,floor_p99_ms,floor_max_ms,"
                      "p99_over_floor,last_frame_error_ms\n");
        for (const Row& row : rows_) {
            std::printf("%-34s %6zu %9.3f %9.3f %9.3f", row.measure.c_str(), row.panel.n,
                        row.panel.p50, row.panel.p99, row.panel.max);
            QString line = QStringLiteral("\"%1\",%2,%3,%4,%5")
                               .arg(QString::fromStdString(row.measure))
                               .arg(row.panel.n)
                               .arg(row.panel.p50, 0, 'f', 4)
                               .arg(row.panel.p99, 0, 'f', 4)
                               .arg(row.panel.max, 0, 'f', 4);
            if (row.floor) {
                const double ratio = row.floor->p99 > 0 ? row.panel.p99 / row.floor->p99 : 0;
                std::printf(" | %9.3f %9.3f | %8.1f %10.3f\n", row.floor->p50, row.floor->p99,
                            ratio, row.drift.value_or(0));
                line += QStringLiteral(",%1,%2,%3,%4,%5")
                            .arg(row.floor->p50, 0, 'f', 4)
                            .arg(row.floor->p99, 0, 'f', 4)
                            .arg(row.floor->max, 0, 'f', 4)
                            .arg(ratio, 0, 'f', 2)
                            .arg(row.drift.value_or(0), 0, 'f', 4);
            } else {
                std::printf(" | %9s %9s | %8s %10s\n", "", "", "", "");
                line += QStringLiteral(",,,,,");
            }
            if (writeCsv)
                csv.write(line.toUtf8() + '\n');
        }
        std::printf("\nframes of a 1 s hold on ВРАЩАТЬ НАЛЕВО (9 expected): %s\n",
                    qPrintable(counts1s_.join(' ')));
        std::printf("frames of a 450 ms hold on the right ПЛАВНО (5 expected): %s\n",
                    qPrintable(counts450ms_.join(' ')));
        std::printf("CPU of the user-interface thread per tick of a 1 ms run: %.1f us\n",
                    cpuPerTickUs_);
        std::printf("CPU of the user-interface thread while idle with the port open: %.3f %%\n",
                    idleCpuPercent_);
        if (writeCsv) {
            csv.write(QStringLiteral("\"frames of a 1 s hold (9 expected)\",%1\n")
                          .arg(counts1s_.join(' '))
                          .toUtf8());
            csv.write(QStringLiteral("\"frames of a 450 ms hold (5 expected)\",%1\n")
                          .arg(counts450ms_.join(' '))
                          .toUtf8());
            csv.write(QStringLiteral("\"cpu per tick (us)\",%1\n\"idle cpu (%)\",%2\n")
                          .arg(cpuPerTickUs_, 0, 'f', 2)
                          .arg(idleCpuPercent_, 0, 'f', 4)
                          .toUtf8());
            std::printf("\nCSV: %s\n", qPrintable(csvPath_));
        }
        if (!messages_.isEmpty())
            std::printf("messages from the panel: %s\n", qPrintable(messages_.join(" | ")));
    }

    bool quick_;
    QString csvPath_;
    QTemporaryDir folder_;
    PseudoTerminal far_;
    std::unique_ptr<panel::Form1> form_;
    std::unique_ptr<LineReader> reader_;
    Floor floor_;
    QStringList messages_;
    std::vector<Row> rows_;
    QStringList counts1s_, counts450ms_;
    double cpuPerTickUs_ = 0;
    double idleCpuPercent_ = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Timing benchmark of the stepper panel.");
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "A shorter run, fewer ticks of each stream.");
    const QCommandLineOption csv("csv", "Where to write the CSV.", "path", "panel_bench.csv");
    parser.addOptions({quick, csv});
    parser.process(app);
    return Bench(parser.isSet(quick), parser.value(csv)).run();
}

#include "panel_bench.moc"
