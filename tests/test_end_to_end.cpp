// SPDX-License-Identifier: MIT
#include "frame_decoder.h"
#include "panel_fixture.h"

// The real panel on one side of a pseudo-terminal, the virtual drive's decoder on the other:
// what the drive makes of the line must be what the panel showed.

namespace {

// What the decoder made of a stretch of bytes. The position is signed: steps to the right add to
// it, steps to the left subtract.
struct Decoded {
    QList<drive::DecodedFrame> frames;
    std::int64_t malformedBytes = 0;
    std::int64_t position = 0;
};

Decoded decode(const QByteArray& bytes) {
    drive::FrameDecoder decoder;
    Decoded decoded;
    // Keeps the frames and passes over other kinds of event. Malformed bytes are taken from the
    // decoder's own count instead.
    auto take = [&decoded](const std::vector<drive::DecoderEvent>& events) {
        for (const auto& event : events) {
            if (event.kind == drive::DecoderEvent::Kind::Frame)
                decoded.frames << event.frame;
        }
    };
    for (const char byte : bytes)
        take(decoder.feed(static_cast<std::uint8_t>(byte)));
    // finish() can still yield events, so they are collected too, and the totals are read only
    // after it.
    take(decoder.finish());
    decoded.malformedBytes = decoder.malformedBytes();
    decoded.position = decoder.position();
    return decoded;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row, so that each starts with a new panel, the design entries and an open
    // port.
    void init();
    void cleanup() { panel_.reset(); }

    void holdOfEachButton_data();
    void holdOfEachButton();
    void runWithTheDesignEntries();
    void runEndedEarly_data();
    void runEndedEarly();

private:
    PanelFixture& p() { return *panel_; }
    // The run's step and distance as the panel shows them, against the drive's position. A
    // run stopped early drops the frame still on its way to the drive, if there is one: at most
    // the last step shown.
    enum class Ended { ByItself, Early };
    void expectRunShown(const Decoded& line, int motorSteps, Ended ended) {
        // A failed check in here returns from this helper only. The calling test runs on, though
        // it is marked as failed.
        QCOMPARE(line.malformedBytes, 0);
        const int shownSteps = p().c().currentStepReadout->text().toInt();
        const auto received = static_cast<int>(line.frames.size());
        if (ended == Ended::ByItself)
            QCOMPARE(received, shownSteps);
        else
            QVERIFY2(
                received == shownSteps || received == shownSteps - 1,
                qPrintable(
                    QStringLiteral("%1 frames for %2 steps shown").arg(received).arg(shownSteps)));
        for (const auto& frame : line.frames) {
            QCOMPARE(frame.count, motorSteps);
            // Holds because the runs in this class first click the right direction button. A run
            // to the left would need another check here and a negative position below.
            QVERIFY(frame.right);
        }
        // The position follows the frames received, but the distance below follows the steps
        // shown. After an early end the two may differ by one step.
        QCOMPARE(line.position, std::int64_t(received) * motorSteps);
        QCOMPARE(
            p().c().distanceReadout->text(),
            QLocale().toString(double(shownSteps) * motorSteps / p().vars().stepsPerMm, 'g', 15));
    }

    std::unique_ptr<PanelFixture> panel_;
};

void EndToEndTest::init() {
    panel_ = std::make_unique<PanelFixture>();
    p().start();
    p().openPort(QStringLiteral("115200"));
}

void EndToEndTest::holdOfEachButton_data() {
    QTest::addColumn<ButtonMember>("button");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("right");
    using panel::PanelControls;
    QTest::newRow("ВРАЩАТЬ НАЛЕВО") << &PanelControls::coarseLeftButton << 50 << false;
    QTest::newRow("ВРАЩАТЬ НАПРАВО") << &PanelControls::coarseRightButton << 50 << true;
    QTest::newRow("ПЛАВНО left") << &PanelControls::fineLeftButton << 8 << false;
    QTest::newRow("ПЛАВНО right") << &PanelControls::fineRightButton << 8 << true;
}

void EndToEndTest::holdOfEachButton() {
    QFETCH(ButtonMember, button);
    QFETCH(int, count);
    QFETCH(bool, right);
    QAbstractButton* held = p().c().*button;
    QTest::mousePress(held, Qt::LeftButton);
    // Waits for 12 bytes, enough for three frames of four bytes, so that the hold is seen to
    // repeat before the button is released.
    QByteArray bytes = p().far.readAtLeast(3 * 4, 5000);
    QTest::mouseRelease(held, Qt::LeftButton);
    // Collects what was still on its way after the release. Without it a frame cut in two could
    // count as malformed.
    bytes += p().drain();

    const Decoded line = decode(bytes);
    QCOMPARE(line.malformedBytes, 0);
    QVERIFY(line.frames.size() >= 3);
    for (const auto& frame : line.frames) {
        QCOMPARE(frame.count, count);
        QCOMPARE(frame.right, right);
    }
    QCOMPARE(line.position, std::int64_t(line.frames.size()) * count * (right ? 1 : -1));
}

void EndToEndTest::runWithTheDesignEntries() {
    // Only the period is changed, to keep the test short. Count, length and steps per mm stay as
    // designed.
    p().type(p().c().stepPeriodBox, QStringLiteral("5"));
    p().click(p().c().rightDirectionButton);
    p().click(p().c().startButton);
    QTRY_VERIFY_WITH_TIMEOUT(!p().running(), 20000);
    const Decoded line = decode(p().drain());
    QCOMPARE(line.frames.size(), 10);
    // One step is 10 mm at 64 steps per mm, so 640 motor steps. Ten of them make 6400, and 6400 /
    // 64 is the 100 mm shown.
    QCOMPARE(line.position, 6400);
    expectRunShown(line, 640, Ended::ByItself);
    QCOMPARE(p().c().distanceReadout->text(), QStringLiteral("100"));
}

void EndToEndTest::runEndedEarly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("port closed") << "close";
    QTest::newRow("port lost: the drive hung up") << "hang up";
}

void EndToEndTest::runEndedEarly() {
    QFETCH(QString, how);
    p().type(p().c().stepPeriodBox, QStringLiteral("100"));
    // 100000 steps of 100 ms would take far longer than the 20 s wait below, so only the early end
    // can stop the run.
    p().type(p().c().stepCountBox, QStringLiteral("100000"));
    p().click(p().c().rightDirectionButton);
    QByteArray bytes;
    // Set before the start click, so that the third step cannot be missed. Closing and hanging up
    // happen right as that step is shown, while Esc is sent from outside.
    p().whenStepShown(3, [&] {
        if (how == u"close") {
            p().c().closeButton->click();
        } else if (how == u"hang up") {
            // What reached the drive before it went away, then the line is gone.
            bytes += p().far.readAvailable();
            p().far.hangUp();
        }
    });
    // The Esc key is meant for the window, which must be active before the run begins.
    p().form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p().form.get()));
    p().click(p().c().startButton);
    if (how == u"esc") {
        QTRY_VERIFY(p().vars().stepIndex >= 3);
        QTest::keyClick(p().form.get(), Qt::Key_Escape);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!p().running(), 20000);

    // After a hang-up the far end is gone, and its bytes were collected before it.
    if (how != u"hang up")
        bytes += p().far.readAtLeast(1, 100);
    const Decoded line = decode(bytes);
    expectRunShown(line, 640, Ended::Early);
    // Only the lost line is reported. Esc and closing the port are the operator's own acts and
    // bring no message.
    QCOMPARE(p().messages.size(), how == u"hang up" ? 1 : 0);
}

QTEST_MAIN(EndToEndTest)
#include "test_end_to_end.moc"
