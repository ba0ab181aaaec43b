// SPDX-License-Identifier: MIT
// Timing benchmark of the panel: how closely its streams keep their period, also while the
// display server is stopped, how soon a press reaches the line, and what a tick costs. It
// drives the real window, motion engine and serial layer; reader threads timestamp every frame
// where it arrives, at the far end of a pseudo-terminal. Beside every stream, at the same time,
// the floor of this machine writes the same frames to a pseudo-terminal of its own from a bare
// clock_nanosleep loop, so that each figure has the floor's of the same moment to be read
// against; the cost of a tick is read against a minimal Qt program doing the same visible work.
// A report, not a pass/fail test.

#include "busy_load.h"
#include "line_sink.h"
#include "motion/motion_engine.h"
#include "numbers/numbers.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "panel/widgets.h"
#include "report.h"
#include "scheduling.h"
#include "x_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr Nanos msNs = 1'000'000;

// The CPU time a thread of this process has used, by its id, from the kernel's scheduler
// statistics: the engine's thread is not this one, so its clock cannot be read directly.
Nanos taskCpu(pid_t tid) {
    QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readLine().split(' ').value(0).toLongLong();
}

// The thread of this process with the given name.
std::optional<pid_t> taskNamed(const QByteArray& name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return pid_t(tid.toInt());
    }
    return std::nullopt;
}

// The X server of this display, found by its command line (Xvfb :N, as xvfb-run starts it).
std::optional<pid_t> displayServer() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return std::nullopt;
    QByteArray number = display.mid(display.indexOf(':'));
    number.truncate(number.indexOf('.') < 0 ? number.size() : number.indexOf('.'));
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int id = pid.toInt(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.isEmpty() || !args[0].endsWith("Xvfb"))
            continue;
        if (args.contains(number))
            return pid_t(id);
    }
    return std::nullopt;
}

// Stops the X server for a while, from a thread of its own, so that the window's thread may
// hang on the display meanwhile without keeping the server stopped.
class DisplayStall {
public:
    DisplayStall(pid_t server, Nanos at, Nanos length)
        : thread_([server, at, length, this] {
              sleepUntil(at);
              stoppedAt_ = now();
              ::kill(server, SIGSTOP);
              sleepUntil(at + length);
              ::kill(server, SIGCONT);
              resumedAt_ = now();
          }) {}
    ~DisplayStall() { join(); }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    Nanos stoppedAt() const { return stoppedAt_; }
    Nanos resumedAt() const { return resumedAt_; }

private:
    static void sleepUntil(Nanos at) {
        const timespec deadline{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
    Nanos stoppedAt_ = 0;
    Nanos resumedAt_ = 0;
    std::thread thread_;
};

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the event loop until the condition holds, looking every few milliseconds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start(10);
    if (!done())
        loop.exec();
    return done();
}

// Turns the event loop until the widget is enabled: no polling, so that the wait adds nothing
// to the CPU time measured on this thread.
class EnabledWatch : public QObject {
public:
    explicit EnabledWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    bool wait(int timeoutMs) {
        QTimer::singleShot(timeoutMs, &loop_, &QEventLoop::quit);
        if (!widget_->isEnabled())
            loop_.exec();
        return widget_->isEnabled();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::EnabledChange && widget_->isEnabled())
            loop_.quit();
        return false;
    }

private:
    QWidget* widget_;
    QEventLoop loop_;
};

struct Options {
    bool quick = false;
    bool load = false;
    QString only;  // runs only the rows whose name holds this
    int ticks = 0; // overrides the ticks of the step runs
    QString csv;
    QString baud = QStringLiteral("115200");
    int rounds = 3;
    bool engineOrdinary = false; // the engine as an operator without real-time rights has it
};

class Bench {
public:
    explicit Bench(Options options) : options_(std::move(options)) {}

    int run() {
        if (!far_.isValid() || !far_.linkAsPort(folder_.path(), 1)) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            return 1;
        }
        form_ = std::make_unique<panel::PanelWindow>(panel::PanelOptions{
            .settingsFolder = folder_.path(), .report = [this](const QString& m) {
                messages_ << m;
            }});
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get()))
            return 1;
        reader_ = std::make_unique<LineReader>(far_.masterDescriptor());
        // A fast line, as the panel's streams need: the serial layer paces frames by its rate.
        QComboBox* baud = c().baudList;
        baud->setEditText(options_.baud);
        QTest::mouseClick(c().openButton, Qt::LeftButton);
        if (!c().closeButton->isEnabled()) {
            std::fprintf(stderr, "the port did not open: %s\n", qPrintable(messages_.join(' ')));
            return 1;
        }
        report_.baud = baud->currentText();
        x_ = support::XInput::open();
        engineThread_ = taskNamed("motion");
        mainThread_ = pid_t(::gettid());
        // As the engine takes it when it is granted no real-time policy.
        if (options_.engineOrdinary && engineThread_)
            support::setOrdinary(*engineThread_, 100'000);
        report_.scheduling = scheduling();

        std::unique_ptr<BusyLoad> load;
        if (options_.load) {
            load = std::make_unique<BusyLoad>(options_.quick ? 240 : 900);
            report_.loadProcesses = int(load->processes());
            runEventLoopFor(500);
        }
        rows();
        load.reset();
        report_.print(options_.csv);
        if (!messages_.isEmpty())
            std::printf("messages from the panel: %s\n", qPrintable(messages_.join(" | ")));
        return 0;
    }

private:
    bool wanted(const std::string& measure) const {
        return options_.only.isEmpty() ||
               QString::fromStdString(measure).contains(options_.only, Qt::CaseInsensitive);
    }
    int scaled(int ticks) const { return options_.quick ? std::max(20, ticks / 5) : ticks; }

    void rows() {
        const int presses = options_.quick ? 50 : 200;
        if (wanted("press-to-first-byte (QTest)"))
            measureLatency("press-to-first-byte (QTest)", presses, nullptr);
        if (x_ && wanted("press-to-first-byte (XTest)"))
            measureLatency("press-to-first-byte (XTest)", presses, x_.get());
        else if (!x_)
            report_.notes.push_back("no X display with XTEST: no press row through the server");
        hold("hold 120 ms (ВРАЩАТЬ НАЛЕВО)", c().coarseLeftButton, motion::Hold::CoarseLeft, 120,
             scaled(200), {0x32, 0x00, 0x00, 0x23});
        hold("hold 100 ms (ПЛАВНО, left)", c().fineLeftButton, motion::Hold::FineLeft, 100,
             scaled(200), {0x08, 0x00, 0x00, 0x23});
        stepRun("step run 1000 ms", 1000, options_.quick ? 20 : 200);
        // The rows whose ratios are figures run in rounds, the panel's beside the peer's, so that
        // a change in the machine's state between them does not decide the ratio.
        for (int round = 1; round <= options_.rounds; ++round) {
            const std::string of = options_.rounds > 1 ? ", round " + std::to_string(round) : "";
            stepRun("step run 20 ms" + of, 20, scaled(1000), Record::Cost);
            minimalPeer(20, options_.quick ? 200 : 400, of);
            stepRun("step run 5 ms" + of, 5, scaled(2000), Record::Cost);
            minimalPeer(5, options_.quick ? 500 : 1000, of);
            stepRun("step run 2 ms, 4000 steps" + of, 2, 4000, Record::Schedule);
            stepRun("step run 1 ms, 4000 steps" + of, 1, 4000, Record::CostAndSchedule);
            minimalPeer(1, options_.quick ? 2100 : 4200, of);
        }
        stepRun("step run 1 ms, 20000 steps", 1, options_.quick ? 4000 : 20000);
        bareQTimer("bare Qt::PreciseTimer 1 ms", options_.quick ? 1000 : 2000);
        if (const auto server = displayServer()) {
            stalledRun("step run 1 ms, display stopped 300 ms", *server, 300);
            stalledRun("step run 1 ms, display stopped 2 s", *server, 2000);
            stalledHold(*server);
        } else {
            report_.notes.push_back("no Xvfb of this display found: no rows with it stopped");
        }
        if (wanted("system calls"))
            countSystemCalls();
        if (wanted("line stopped"))
            measureStoppedLine();
        if (options_.only.isEmpty()) {
            measureCounts();
            measureIdle();
            measureDisplayText();
        }
    }

    QString scheduling() {
        const int policy = engineThread_ ? ::sched_getscheduler(*engineThread_) : -1;
        const QString engine =
            (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO
                ? QStringLiteral("real-time (FIFO)")
                : QStringLiteral("ordinary (short slice where the kernel has it)");
        const bool readers = reader_->realTime() && floorSink_.reader().realTime();
        return QStringLiteral("engine thread %1; far ends' readers %2")
            .arg(engine,
                 readers ? QStringLiteral("real-time, above it") : QStringLiteral("ordinary"));
    }
    const panel::PanelControls& c() const { return form_->controls(); }
    motion::MotionEngine& engine() const { return form_->engine(); }
    // The CPU time of the panel's own two threads: the window's and the engine's.
    Nanos panelCpu() const { return threadCpu() + engineCpu(); }
    Nanos engineCpu() const { return engineThread_ ? taskCpu(*engineThread_) : 0; }
    // A press and a release that go through the X server where it has XTEST: a hold goes on
    // only while the server says a button is down.
    void pressHold(QAbstractButton* held) {
        if (!x_) {
            QTest::mousePress(held, Qt::LeftButton);
            return;
        }
        x_->moveTo(held->mapToGlobal(held->rect().center()));
        runEventLoopFor(20);
        x_->press();
    }
    void releaseHold(QAbstractButton* held) {
        x_ ? x_->release() : QTest::mouseRelease(held, Qt::LeftButton);
    }
    void setEntry(QLineEdit* entry, const QString& text) { entry->setText(text); }
    // The step run's frame for the design entries (10 mm at 64 steps per mm) and the selection.
    Sink::Frame runFrame() const {
        return {char(0x80), 0x02, char(c().leftDirectionButton->isEnabled() ? 0x01 : 0x00), 0x23};
    }
    bool waitForFrames(std::size_t count, int timeoutMs) {
        if (reader_->frames() >= count)
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(reader_.get(), &LineReader::arrived, &loop, [&] {
            if (reader_->frames() >= count)
                loop.quit();
        });
        loop.exec();
        return reader_->frames() >= count;
    }

    // From the press to the first byte at the far end, with QTest's synthetic events or through
    // the X server; the release waits for the panel to see it before the next press.
    void measureLatency(const char* measure, int presses, const support::XInput* x) {
        std::vector<double> latencies;
        QAbstractButton* held = c().coarseLeftButton;
        if (x) {
            x->moveTo(held->mapToGlobal(held->rect().center()));
            runEventLoopFor(100);
        }
        for (int i = 0; i < presses; ++i) {
            const std::size_t before = reader_->frames();
            const Nanos pressed = now();
            x ? x->press() : QTest::mousePress(held, Qt::LeftButton);
            const bool arrived = waitForFrames(before + 1, 1000);
            x ? x->release() : QTest::mouseRelease(held, Qt::LeftButton);
            waitUntil([this] { return !engine().isStreaming(motion::Hold::CoarseLeft); }, 1000);
            if (arrived)
                latencies.push_back(toMs(reader_->arrivalsFrom(before).front() - pressed));
            runEventLoopFor(5);
        }
        report_.rows.push_back({measure, latencyFigures(latencies), std::nullopt});
    }

    void hold(const std::string& measure, QAbstractButton* held, motion::Hold stream, int periodMs,
              int frames, Sink::Frame frame) {
        if (!wanted(measure))
            return;
        if (x_) {
            x_->moveTo(held->mapToGlobal(held->rect().center()));
            runEventLoopFor(20);
        }
        const std::size_t first = reader_->frames();
        const Nanos start = now();
        FloorStream floor(floorSink_, start, periodMs * msNs, frames, frame);
        x_ ? x_->press() : QTest::mousePress(held, Qt::LeftButton);
        runEventLoopFor((frames - 1) * periodMs + periodMs / 2);
        releaseHold(held);
        waitUntil([&] { return !engine().isStreaming(stream); }, 1000);
        runEventLoopFor(50);
        const auto floorArrivals = floor.finish();
        report_.rows.push_back({measure,
                                streamFigures(reader_->arrivalsFrom(first), start, periodMs * msNs),
                                streamFigures(floorArrivals, start, periodMs * msNs)});
    }

    // What a step run adds to the figures besides its row.
    enum class Record { Row, Cost, Schedule, CostAndSchedule };
    void stepRun(const std::string& measure, int periodMs, int ticks, Record record = Record::Row) {
        if (!wanted(measure))
            return;
        if (options_.ticks > 0)
            ticks = options_.ticks;
        setEntry(c().stepPeriodBox, QString::number(periodMs));
        setEntry(c().stepCountBox, QString::number(ticks));
        const Nanos period = periodMs * msNs;
        const std::size_t first = reader_->frames();
        // The run starts on the release of the press, as a click does.
        QTest::mousePress(c().startButton, Qt::LeftButton);
        EnabledWatch end(c().startButton);
        const Nanos cpuBefore = panelCpu(), engineBefore = engineCpu();
        const Nanos start = now();
        FloorStream floor(floorSink_, start + period, period, ticks, runFrame());
        QTest::mouseRelease(c().startButton, Qt::LeftButton);
        end.wait(ticks * periodMs + 60000);
        const Nanos cpu = panelCpu() - cpuBefore, engineShare = engineCpu() - engineBefore;
        runEventLoopFor(50);
        const auto arrivals = reader_->arrivalsFrom(first);
        const auto floorArrivals = floor.finish();
        const Row row{measure, streamFigures(arrivals, start + period, period),
                      streamFigures(floorArrivals, start + period, period)};
        report_.rows.push_back(row);
        if (record == Record::Schedule || record == Record::CostAndSchedule)
            report_.scheduleP99[periodMs].push_back({row.panel.p99, row.floor->p99});
        if ((record == Record::Cost || record == Record::CostAndSchedule) && !arrivals.empty())
            report_.cpu[periodMs].push_back({double(cpu) / 1e3 / double(arrivals.size()),
                                             double(engineShare) / 1e3 / double(arrivals.size()),
                                             floor.cpuPerTickUs()});
    }

    // The least a Qt program can do for the same visible work: a timerfd on its one thread, one
    // write per tick, and two labels on the screen set at most every 16 ms.
    void minimalPeer(int periodMs, int ticks, const std::string& round) {
        const std::string measure = "minimal Qt peer " + std::to_string(periodMs) +
                                    " ms (timerfd, write, 2 labels)" + round;
        if (!wanted(measure))
            return;
        QWidget window;
        // Labels like the panel's read-outs: the same font, size and colour.
        QLabel step(&window), distance(&window);
        for (QLabel* label : {&step, &distance}) {
            label->setFont(panel::layout::fontOf(panel::layout::Font::Readout));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->resize(c().currentStepReadout->size());
            label->setStyleSheet(QStringLiteral("color: rgb(0, 192, 0)"));
        }
        distance.move(0, 40);
        window.resize(200, 80);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            report_.notes.push_back("the peer's window was never exposed");
        const Nanos period = periodMs * msNs;
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        QEventLoop loop;
        int sent = 0;
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
            std::uint64_t expirations = 0;
            if (::read(fd, &expirations, sizeof expirations) != sizeof expirations)
                return;
            for (; expirations > 0 && sent < ticks; --expirations, ++sent)
                referenceSink_.send();
            if (sent == ticks)
                loop.quit();
        });
        // The labels follow the count on a 16 ms timer that shows a change, as the panel's
        // read-outs do, so that both draw as often at every period.
        QTimer follow;
        int shown = -1;
        QObject::connect(&follow, &QTimer::timeout, &loop, [&] {
            if (sent == shown)
                return;
            shown = sent;
            step.setText(QString::number(sent));
            distance.setText(QString::number(sent * 10));
        });
        follow.start(16);
        const std::size_t first = referenceSink_.reader().frames();
        const Nanos cpuBefore = threadCpu();
        const Nanos start = now();
        FloorStream floor(floorSink_, start + period, period, ticks, {0x32, 0x00, 0x00, 0x23});
        itimerspec schedule{};
        schedule.it_interval = {time_t(period / 1'000'000'000), long(period % 1'000'000'000)};
        schedule.it_value = {time_t((start + period) / 1'000'000'000),
                             long((start + period) % 1'000'000'000)};
        ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &schedule, nullptr);
        loop.exec();
        const Nanos cpu = threadCpu() - cpuBefore;
        ::close(fd);
        const auto arrivals = referenceSink_.reader().collect(first, std::size_t(ticks), 1000);
        const auto floorArrivals = floor.finish();
        report_.rows.push_back({measure, streamFigures(arrivals, start + period, period),
                                streamFigures(floorArrivals, start + period, period)});
        report_.peerCpuUs[periodMs].push_back(double(cpu) / 1e3 / double(std::max(1, ticks)));
    }

    // A 1 ms run with the X server stopped in its middle: the frames due while it was stopped,
    // and the run's end, against their ideal times, beside the floor's at the same moment.
    void stalledRun(const std::string& measure, pid_t server, int stallMs) {
        if (!wanted(measure))
            return;
        const int ticks = 1000 + stallMs + 1000;
        setEntry(c().stepPeriodBox, QStringLiteral("1"));
        setEntry(c().stepCountBox, QString::number(ticks));
        const std::size_t first = reader_->frames();
        QTest::mousePress(c().startButton, Qt::LeftButton);
        EnabledWatch end(c().startButton);
        const Nanos start = now();
        FloorStream floor(floorSink_, start + msNs, msNs, ticks, runFrame());
        DisplayStall stall(server, start + 1000 * msNs, stallMs * msNs);
        QTest::mouseRelease(c().startButton, Qt::LeftButton);
        end.wait(ticks + 60000);
        stall.join();
        runEventLoopFor(50);
        const auto arrivals = reader_->arrivalsFrom(first);
        const auto floorArrivals = floor.finish();
        report_.stalls.push_back({measure,
                                  stallFigures(arrivals, start + msNs, msNs, stall.stoppedAt(),
                                               stall.resumedAt(), std::size_t(ticks)),
                                  stallFigures(floorArrivals, start + msNs, msNs, stall.stoppedAt(),
                                               stall.resumedAt(), std::size_t(ticks))});
    }

    // A hold through the X server, which is then stopped for 2 s: the frames that still went out
    // while nobody could confirm the hold (the press's and two or three more are expected).
    void stalledHold(pid_t server) {
        if (!wanted("hold, display stopped 2 s") || !x_)
            return;
        QAbstractButton* held = c().coarseLeftButton;
        pressHold(held);
        waitUntil([&] { return engine().isStreaming(motion::Hold::CoarseLeft); }, 1000);
        runEventLoopFor(500);
        const std::size_t before = reader_->frames();
        {
            DisplayStall stall(server, now(), 2000 * msNs);
            stall.join();
        }
        const std::size_t during = reader_->frames() - before;
        releaseHold(held);
        waitUntil([&] { return !engine().isStreaming(motion::Hold::CoarseLeft); }, 1000);
        runEventLoopFor(300);
        report_.holdStallFrames = int(during);
    }

    // The system calls of each of the panel's two threads during a 1 ms run, by strace -c.
    void countSystemCalls() {
        if (!engineThread_ || QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
            report_.notes.push_back("no strace: no count of system calls");
            return;
        }
        const int ticks = 2000;
        setEntry(c().stepPeriodBox, QStringLiteral("1"));
        setEntry(c().stepCountBox, QString::number(ticks));
        QProcess engineTrace, windowTrace;
        const auto traceOf = [](QProcess& trace, pid_t tid) {
            trace.start(QStringLiteral("strace"),
                        {QStringLiteral("-c"), QStringLiteral("-p"), QString::number(tid)});
            trace.waitForStarted();
        };
        traceOf(engineTrace, *engineThread_);
        traceOf(windowTrace, mainThread_);
        runEventLoopFor(500);
        const std::size_t first = reader_->frames();
        QTest::mousePress(c().startButton, Qt::LeftButton);
        EnabledWatch end(c().startButton);
        QTest::mouseRelease(c().startButton, Qt::LeftButton);
        end.wait(ticks + 60000);
        const std::size_t frames = reader_->frames() - first;
        const auto callsOf = [](QProcess& trace) {
            ::kill(pid_t(trace.processId()), SIGINT);
            trace.waitForFinished(5000);
            // The summary's last line: "100.00 <seconds> <usecs/call> <calls> [<errors>] total".
            const QList<QByteArray> lines = trace.readAllStandardError().trimmed().split('\n');
            const QList<QByteArray> total =
                lines.isEmpty() ? QList<QByteArray>() : lines.last().simplified().split(' ');
            return total.size() >= 5 && total.last() == "total" ? total[3].toDouble() : -1.0;
        };
        const double engineCalls = callsOf(engineTrace);
        const double windowCalls = callsOf(windowTrace);
        if (frames > 0 && engineCalls >= 0) {
            report_.engineCallsPerTick = engineCalls / double(frames);
            report_.windowCallsPerTick = windowCalls / double(frames);
        }
    }

    void bareQTimer(const std::string& measure, int ticks) {
        if (!wanted(measure))
            return;
        const std::size_t first = referenceSink_.reader().frames();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QEventLoop loop;
        int sent = 0;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            referenceSink_.send();
            if (++sent == ticks)
                loop.quit();
        });
        const Nanos start = now();
        FloorStream floor(floorSink_, start + msNs, msNs, ticks, {0x32, 0x00, 0x00, 0x23});
        timer.start();
        loop.exec();
        const auto arrivals = referenceSink_.reader().collect(first, std::size_t(ticks), 1000);
        const auto floorArrivals = floor.finish();
        report_.rows.push_back({measure, streamFigures(arrivals, start + msNs, msNs),
                                streamFigures(floorArrivals, start + msNs, msNs)});
    }

    int framesOfHold(QAbstractButton* held, int holdMs) {
        if (x_) {
            x_->moveTo(held->mapToGlobal(held->rect().center()));
            runEventLoopFor(50);
        }
        const std::size_t first = reader_->frames();
        x_ ? x_->press() : QTest::mousePress(held, Qt::LeftButton);
        QEventLoop loop;
        QTimer::singleShot(holdMs, Qt::PreciseTimer, &loop, [&] {
            releaseHold(held);
            loop.quit();
        });
        loop.exec();
        runEventLoopFor(200);
        return int(reader_->frames() - first);
    }

    void measureCounts() {
        for (int i = 0; i < 5; ++i) {
            report_.counts1s << QString::number(framesOfHold(c().coarseLeftButton, 1000));
            report_.counts450ms << QString::number(framesOfHold(c().fineRightButton, 450));
        }
    }

    void measureIdle() {
        const int ms = options_.quick ? 1000 : 3000;
        const Nanos cpuBefore = panelCpu();
        runEventLoopFor(ms);
        report_.idleCpuPercent = double(panelCpu() - cpuBefore) / 1e6 / ms * 100.0;
    }

    // A 1 ms run whose line stops taking bytes (the far end holds its output back): the run ends
    // with its message once the output bound is full, and the engine's thread then waits for
    // the device, using no processor however long the line stays stopped.
    void measureStoppedLine() {
        setEntry(c().stepPeriodBox, QStringLiteral("1"));
        setEntry(c().stepCountBox, QStringLiteral("1000000"));
        QTest::mouseClick(c().startButton, Qt::LeftButton);
        runEventLoopFor(200);
        far_.suspendOutput(true);
        EnabledWatch end(c().startButton);
        end.wait(10000);
        const int ms = options_.quick ? 1000 : 3000;
        const Nanos before = engineCpu();
        runEventLoopFor(ms);
        report_.stoppedLineEngineCpuPercent = double(engineCpu() - before) / 1e6 / ms * 100.0;
        far_.suspendOutput(false);
        runEventLoopFor(300);
    }

    // The read-outs' text of a whole step number, against QLocale's general path.
    void measureDisplayText() {
        constexpr int calls = 200000;
        const QLocale locale = QLocale::system();
        qsizetype length = 0;
        Nanos t = threadCpu();
        for (int i = 0; i < calls; ++i)
            length += numbers::displayText(double(i), locale).size();
        report_.displayTextNs = double(threadCpu() - t) / calls;
        QLocale general = locale;
        general.setNumberOptions(general.numberOptions() | QLocale::OmitGroupSeparator);
        t = threadCpu();
        for (int i = 0; i < calls; ++i)
            length += general.toString(double(i), 'g', 15).size();
        report_.generalTextNs = double(threadCpu() - t) / calls;
        if (length == 0)
            std::printf("\n");
    }

    Options options_;
    std::unique_ptr<support::XInput> x_;
    std::optional<pid_t> engineThread_;
    pid_t mainThread_ = 0;
    QTemporaryDir folder_;
    PseudoTerminal far_;
    std::unique_ptr<panel::PanelWindow> form_;
    std::unique_ptr<LineReader> reader_;
    Sink floorSink_;
    Sink referenceSink_;
    QStringList messages_;
    Report report_;
};

} // namespace
} // namespace bench

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Timing benchmark of the stepper panel.");
    parser.addHelpOption();
    const QCommandLineOption quick("quick", "A shorter run, fewer ticks of each stream.");
    const QCommandLineOption load("load", "The same rows with one busy process per core.");
    const QCommandLineOption only("only", "Only the rows whose name holds this text.", "text");
    const QCommandLineOption ticks("ticks", "The ticks of every step run.", "count");
    const QCommandLineOption csv("csv", "Where to write the CSV.", "path", "panel_bench.csv");
    const QCommandLineOption baud("baud", "The line's rate.", "rate", "115200");
    const QCommandLineOption rounds(
        "rounds", "Rounds of the rows whose ratios are figures (3 with --quick, else 5).", "count");
    const QCommandLineOption ordinary(
        "engine-ordinary",
        "The engine thread on the ordinary policy, as without the right to a real-time one.");
    parser.addOptions({quick, load, only, ticks, csv, baud, rounds, ordinary});
    parser.process(app);
    bench::Options options;
    options.quick = parser.isSet(quick);
    options.load = parser.isSet(load);
    options.only = parser.value(only);
    options.ticks = parser.value(ticks).toInt();
    options.csv = parser.value(csv);
    options.baud = parser.value(baud);
    options.engineOrdinary = parser.isSet(ordinary);
    options.rounds =
        parser.isSet(rounds) ? std::max(1, parser.value(rounds).toInt()) : (options.quick ? 3 : 5);
    return bench::Bench(options).run();
}
