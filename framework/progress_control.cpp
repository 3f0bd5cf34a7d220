// SPDX-License-Identifier: MIT
#include "framework/progress_control.h"

#include <QEvent>
#include <QPainter>

ProgressControl::ProgressControl(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
}

bool ProgressControl::event(QEvent* event) {
    const bool handled = QProgressBar::event(event);
    // Set after the style's polish, which clears it: then nothing beneath the bar is repainted
    // with it.
    if (event->type() == QEvent::Polish)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void ProgressControl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect all = rect();
    const QPalette& colours = palette();
    // A closed frame in the edit boxes' shade: a light bottom and right edge vanished against
    // the base colour inside and the page around.
    const QColor frame = colours.color(QPalette::Mid);
    painter.fillRect(QRect(all.left(), all.top(), all.width(), 1), frame);
    painter.fillRect(QRect(all.left(), all.top(), 1, all.height()), frame);
    painter.fillRect(QRect(all.left(), all.bottom(), all.width(), 1), frame);
    painter.fillRect(QRect(all.right(), all.top(), 1, all.height()), frame);

    const QRect inside = all.adjusted(1, 1, -1, -1);
    const qint64 span = qint64(maximum()) - minimum();
    const qint64 done = span > 0 ? qint64(value()) - minimum() : 0;
    const int width =
        span > 0 ? static_cast<int>(qBound<qint64>(0, done, span) * inside.width() / span) : 0;
    const QRect doneRect(inside.left(), inside.top(), width, inside.height());
    painter.fillRect(doneRect, colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                             QPalette::Highlight));
    painter.fillRect(inside.adjusted(width, 0, 0, 0), colours.color(QPalette::Base));
}
