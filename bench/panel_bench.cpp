// SPDX-License-Identifier: MIT
// Timing benchmark of the panel: how closely its streams keep their period, how soon a press
// reaches the line, and what a tick costs. It drives the real window and serial layer; reader
// threads timestamp every frame where it arrives, at the far end of a pseudo-terminal. Beside
// every stream, at the same time, the floor of this machine writes the same frames to a
// pseudo-terminal of its own from a bare clock_nanosleep loop, so that each figure has the
// floor's of the same moment to be read against. A report, not a pass/fail test.

#include "busy_load.h"
#include "line_sink.h"
#include "numbers/numbers.h"
#include "panel/panel.h"
#include "report.h"
#include "timing/periodic_timer.h"
#include "x_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <sys/timerfd.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr Nanos msNs = 1'000'000;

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
        auto* baud = form_->findChild<QComboBox*>(QStringLiteral("Combo2"));
        baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));
        QTest::mouseClick(button("btnOpenPort"), Qt::LeftButton);
        if (!button("btnClosePort")->isEnabled()) {
            std::fprintf(stderr, "the port did not open: %s\n", qPrintable(messages_.join(' ')));
            return 1;
        }
        report_.baud = baud->currentText();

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
        if (auto x = XInput::open(); x && wanted("press-to-first-byte (XTest)"))
            measureLatency("press-to-first-byte (XTest)", presses, x.get());
        else if (!x)
            report_.notes.push_back("no X display with XTEST: no press row through the server");
        hold("hold 120 ms (ВРАЩАТЬ НАЛЕВО)", "btnLeft", "Timer2", 120, scaled(200),
             {0x32, 0x00, 0x00, 0x23});
        hold("hold 100 ms (ПЛАВНО, left)", "Command2", "Timer1", 100, scaled(200),
             {0x08, 0x00, 0x00, 0x23});
        stepRun("step run 1000 ms", 1000, options_.quick ? 20 : 200);
        stepRun("step run 20 ms", 20, scaled(1000));
        stepRun("step run 5 ms", 5, scaled(2000));
        stepRun("step run 2 ms, 4000 steps", 2, 4000);
        stepRun("step run 1 ms, 4000 steps", 1, 4000);
        stepRun("step run 1 ms, 20000 steps", 1, options_.quick ? 4000 : 20000);
        timerfdLoop("minimal timerfd + write loop 1 ms", options_.quick ? 2000 : 4000);
        bareQTimer("bare Qt::PreciseTimer 1 ms", options_.quick ? 1000 : 2000);
        if (options_.only.isEmpty()) {
            measureCounts();
            measureIdle();
            measureDisplayText();
        }
    }

    QAbstractButton* button(const char* name) const {
        return form_->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    timing::PeriodicTimer* timer(const char* name) const {
        return form_->findChild<timing::PeriodicTimer*>(QString::fromLatin1(name));
    }
    void setEntry(const char* name, const QString& text) {
        form_->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
    }
    // The step run's frame for the design entries (10 mm at 64 steps per mm) and the selection.
    Sink::Frame runFrame() const {
        return {char(0x80), 0x02, char(button("btnLdir")->isEnabled() ? 0x01 : 0x00), 0x23};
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
    void measureLatency(const char* measure, int presses, const XInput* x) {
        std::vector<double> latencies;
        QAbstractButton* held = button("btnLeft");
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
            waitUntil([this] { return !timer("Timer2")->isActive(); }, 1000);
            if (arrived)
                latencies.push_back(toMs(reader_->arrivalsFrom(before).front() - pressed));
            runEventLoopFor(5);
        }
        report_.rows.push_back({measure, latencyFigures(latencies), std::nullopt});
    }

    void hold(const std::string& measure, const char* name, const char* timerName, int periodMs,
              int frames, Sink::Frame frame) {
        if (!wanted(measure))
            return;
        const std::size_t first = reader_->frames();
        const Nanos start = now();
        FloorStream floor(floorSink_, start, periodMs * msNs, frames, frame);
        QTest::mousePress(button(name), Qt::LeftButton);
        runEventLoopFor((frames - 1) * periodMs + periodMs / 2);
        QTest::mouseRelease(button(name), Qt::LeftButton);
        waitUntil([&] { return !timer(timerName)->isActive(); }, 1000);
        runEventLoopFor(50);
        const auto floorArrivals = floor.finish();
        report_.rows.push_back({measure,
                                streamFigures(reader_->arrivalsFrom(first), start, periodMs * msNs),
                                streamFigures(floorArrivals, start, periodMs * msNs)});
    }

    void stepRun(const std::string& measure, int periodMs, int ticks) {
        if (!wanted(measure))
            return;
        if (options_.ticks > 0)
            ticks = options_.ticks;
        setEntry("txtPulseNum", QString::number(periodMs));
        setEntry("txtPulsePeriod", QString::number(ticks));
        const Nanos period = periodMs * msNs;
        const std::size_t first = reader_->frames();
        // The run starts on the release of the press, as a click does.
        QTest::mousePress(button("btnStart"), Qt::LeftButton);
        EnabledWatch end(button("btnStart"));
        const Nanos cpuBefore = threadCpu();
        const Nanos start = now();
        FloorStream floor(floorSink_, start + period, period, ticks, runFrame());
        QTest::mouseRelease(button("btnStart"), Qt::LeftButton);
        end.wait(ticks * periodMs + 60000);
        const Nanos cpu = threadCpu() - cpuBefore;
        runEventLoopFor(50);
        const auto arrivals = reader_->arrivalsFrom(first);
        const auto floorArrivals = floor.finish();
        report_.rows.push_back({measure, streamFigures(arrivals, start + period, period),
                                streamFigures(floorArrivals, start + period, period)});
        if (!arrivals.empty())
            report_.cpu[periodMs] = {double(cpu) / 1e3 / double(arrivals.size()),
                                     floor.cpuPerTickUs()};
    }

    // The least a Qt program can do per tick: read a timerfd, write the frame.
    void timerfdLoop(const std::string& measure, int ticks) {
        if (!wanted(measure))
            return;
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
        const std::size_t first = referenceSink_.reader().frames();
        const Nanos cpuBefore = threadCpu();
        const Nanos start = now();
        FloorStream floor(floorSink_, start + msNs, msNs, ticks, {0x32, 0x00, 0x00, 0x23});
        itimerspec schedule{};
        schedule.it_interval.tv_nsec = msNs;
        schedule.it_value = {time_t((start + msNs) / 1'000'000'000),
                             long((start + msNs) % 1'000'000'000)};
        ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &schedule, nullptr);
        loop.exec();
        const Nanos cpu = threadCpu() - cpuBefore;
        ::close(fd);
        const auto arrivals = referenceSink_.reader().collect(first, std::size_t(ticks), 1000);
        const auto floorArrivals = floor.finish();
        report_.rows.push_back({measure, streamFigures(arrivals, start + msNs, msNs),
                                streamFigures(floorArrivals, start + msNs, msNs)});
        report_.timerfdLoopCpuUs = double(cpu) / 1e3 / double(std::max(1, ticks));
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
            report_.counts1s << QString::number(framesOfHold("btnLeft", 1000));
            report_.counts450ms << QString::number(framesOfHold("Command3", 450));
        }
    }

    void measureIdle() {
        const int ms = options_.quick ? 1000 : 3000;
        const Nanos cpuBefore = threadCpu();
        runEventLoopFor(ms);
        report_.idleCpuPercent = double(threadCpu() - cpuBefore) / 1e6 / ms * 100.0;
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
    parser.addOptions({quick, load, only, ticks, csv});
    parser.process(app);
    bench::Options options;
    options.quick = parser.isSet(quick);
    options.load = parser.isSet(load);
    options.only = parser.value(only);
    options.ticks = parser.value(ticks).toInt();
    options.csv = parser.value(csv);
    return bench::Bench(options).run();
}
