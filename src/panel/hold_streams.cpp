// SPDX-License-Identifier: MIT
#include "hold_streams.h"

#include "operator_messages.h"
#include "widgets.h"

#include <QEvent>

#include <algorithm>
#include <optional>

namespace panel {
namespace {
constexpr std::chrono::milliseconds askInterval{100};
// While an answer is awaited it is looked for this often: a round trip is measured to within
// this, and a confirmation reaches the engine no later.
constexpr std::chrono::milliseconds collectInterval{20};

QString holdName(motion::Hold hold) {
    return QString::fromUtf8(holdButton(hold).inMessages);
}
} // namespace

HoldStreams::HoldStreams(const std::array<HoldButton, motion::holdCount>& buttons,
                         motion::MotionEngine& engine, OperatorMessages& messages, QWidget* window)
    : QObject(window), buttons_(buttons), engine_(engine), messages_(messages),
      pointer_(PointerQuery::forDisplay()), confirmationTime_(askInterval), window_(window) {
    window_->installEventFilter(this);
    for (const HoldButton& held : buttons_) {
        connect(held.button, &CommandButton::mouseDown, this, [this, &held] { onPressed(held); });
        connect(held.button, &CommandButton::mouseUp, this, [this, &held] { onReleased(held); });
        connect(held.button, &CommandButton::mouseLost, this, [this, &held] { onReleased(held); });
    }
    asking_.setInterval(askInterval);
    collecting_.setInterval(collectInterval);
    connect(&asking_, &QTimer::timeout, this, &HoldStreams::ask);
    connect(&collecting_, &QTimer::timeout, this, &HoldStreams::collect);
    connect(&engine_, &motion::MotionEngine::holdLapsed, this, &HoldStreams::onLapsed);
    // A first measure of the round trip, so that the first hold is allowed its time.
    if (pointer_)
        ask();
}

HoldStreams::~HoldStreams() = default;

// A motor must never turn on after the operator let go.
bool HoldStreams::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        ((event->type() == QEvent::ActivationChange && !window_->isActiveWindow()) ||
         (event->type() == QEvent::WindowStateChange &&
          (window_->windowState() & Qt::WindowMinimized))))
        endAll();
    return false;
}

bool HoldStreams::anyHeld() const {
    return std::any_of(held_.begin(), held_.end(), [](bool h) { return h; });
}

void HoldStreams::onPressed(const HoldButton& held) {
    // A press on a button whose stream runs changes nothing, not even its schedule.
    if (!engine_.press(held.hold))
        return;
    held_[std::size_t(held.hold)] = true;
    if (!asking_.isActive()) {
        ask();
        asking_.start();
    }
}

void HoldStreams::onReleased(const HoldButton& held) {
    const auto i = std::size_t(held.hold);
    engine_.release(held.hold);
    held_[i] = false;
    if (!anyHeld())
        asking_.stop();
    if (lapsed_[i])
        tellLapsed(held.hold);
}

void HoldStreams::setPortOpen(bool open) {
    if (!open)
        endAll();
    // The round trip measured afresh before the first hold on this port.
    else if (pointer_)
        ask();
    for (const HoldButton& held : buttons_)
        held.button->setEnabled(open);
}

void HoldStreams::endAll() {
    engine_.releaseAll();
    held_.fill(false);
    asking_.stop();
    for (int hold = 0; hold < motion::holdCount; ++hold)
        if (lapsed_[std::size_t(hold)])
            tellLapsed(motion::Hold(hold));
}

void HoldStreams::ask() {
    if (!pointer_) {
        engine_.confirmHolds();
        return;
    }
    pointer_->ask();
    if (!collecting_.isActive())
        collecting_.start();
}

void HoldStreams::collect() {
    const std::vector<PointerQuery::Answer> answers = pointer_->answers();
    std::optional<PointerQuery::Clock::time_point> seenDown;
    for (const PointerQuery::Answer& answer : answers) {
        confirmationTime_.answered(answer.asked, answer.collected);
        if (answer.buttonDown)
            seenDown = answer.asked;
    }
    // Confirmed first, then the time allowed: a shorter time counts from the newest answer.
    if (seenDown)
        engine_.confirmHolds(*seenDown);
    if (!answers.empty())
        engine_.setHoldConfirmationTimeout(confirmationTime_.timeout());
    if (!anyHeld() && !pointer_->awaitsAnswers())
        collecting_.stop();
}

void HoldStreams::onLapsed(const motion::HoldLapse& lapse) {
    const std::optional<std::chrono::milliseconds> roundTrip = confirmationTime_.lastRoundTrip();
    messages_.note(
        QStringLiteral("Вращение %1 остановлено: дисплей не подтверждал, что кнопка мыши нажата, "
                       "%2 мс при допустимых %3 мс (%4).")
            .arg(holdName(lapse.hold))
            .arg(lapse.unconfirmed.count())
            .arg(lapse.allowed.count())
            .arg(roundTrip ? QStringLiteral("последний ответ дисплея пришёл через %1 мс после "
                                            "вопроса")
                                 .arg(roundTrip->count())
                           : QStringLiteral("дисплей ещё не ответил ни разу")));
    // Told once the button is let go: a box that came up under the held button would take the
    // mouse from it.
    if (held_[std::size_t(lapse.hold)])
        lapsed_[std::size_t(lapse.hold)] = true;
    else
        tellLapsed(lapse.hold);
}

void HoldStreams::tellLapsed(motion::Hold hold) {
    lapsed_[std::size_t(hold)] = false;
    messages_.report(
        OperatorMessages::Kind::HoldLapsed,
        QStringLiteral("Вращение %1 остановилось раньше, чем была отпущена кнопка: дисплей не "
                       "подтвердил вовремя, что кнопка мыши ещё нажата (связь с дисплеем "
                       "медленная или прервалась). Чтобы вращать дальше, нажмите кнопку снова.")
            .arg(holdName(hold)));
}

} // namespace panel
