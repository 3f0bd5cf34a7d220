// SPDX-License-Identifier: MIT
// The progress bar behind a template's progress control. Internal to the dialog layer.
#pragma once

#include <QProgressBar>

// Painted plainly: a one-pixel frame, the done part in the highlight colour and the rest in the
// base colour, every pixel its own. A download repaints it 200 times while nothing else runs, and
// the style's own bar (rounded, outlined, striped) cost about a third of a millisecond each time,
// with the tab page beneath repainted too because the bar left its corners to it.
class ProgressControl : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressControl(QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
