#pragma once
// Where the panel tells the operator what went wrong: a message box over the window, or the
// function given in the panel's options (the tests collect the messages there).

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace panel {

class OperatorMessages : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString&)>;
    OperatorMessages(QWidget* window, Sink sink);

    // Messages normally leave the panel running behind them; the last one before the window
    // goes away waits until the operator has seen it.
    enum class Wait { No, UntilSeen };
    void report(const QString& message, Wait wait = Wait::No) const;

private:
    QWidget* window_;
    Sink sink_;
};

} // namespace panel
