// SPDX-License-Identifier: MIT
#pragma once
// The window has no taskbar button: minimised, the operator would have no obvious way back to
// it, so it never stays minimised. A request to minimise it is undone at once.

#include <QObject>

class QWidget;

namespace panel {

class NeverMinimised : public QObject {
    Q_OBJECT
public:
    explicit NeverMinimised(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void undo();

    QWidget* window_;
};

} // namespace panel
