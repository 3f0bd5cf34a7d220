// SPDX-License-Identifier: MIT
#include "framework/keep_painted.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

namespace {

// A frame at 60 Hz: often enough for a moving window, rarely enough to cost a transfer nothing.
constexpr qint64 kFrameMs = 16;

int g_painting = 0;

// A close request (the title bar's close box, the window manager) would end the window under
// the operation; it is refused while the operation runs.
class RefuseClose : public QObject {
public:
    RefuseClose() { QCoreApplication::instance()->installEventFilter(this); }
    ~RefuseClose() override { QCoreApplication::instance()->removeEventFilter(this); }
    RefuseClose(const RefuseClose&) = delete;
    RefuseClose& operator=(const RefuseClose&) = delete;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return false;
    }
};

// Window-system events other than input, posted events (the repaints the operation asked for)
// and timers — which the layer's windows ignore while this runs.
class PaintingScope {
public:
    PaintingScope() { ++g_painting; }
    ~PaintingScope() { --g_painting; }
    PaintingScope(const PaintingScope&) = delete;
    PaintingScope& operator=(const PaintingScope&) = delete;

private:
    RefuseClose m_refuseClose;
};

constexpr QEventLoop::ProcessEventsFlags kNoInput = QEventLoop::ExcludeUserInputEvents;

} // namespace

void KeepPainted::operator()() {
    if (!QCoreApplication::instance() ||
        (m_sincePainted.isValid() && m_sincePainted.elapsed() < kFrameMs))
        return;
    {
        const PaintingScope painting;
        QCoreApplication::processEvents(kNoInput);
    }
    m_sincePainted.start();
}

void KeepPainted::Wait(int milliseconds) {
    if (milliseconds <= 0)
        return;
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    const PaintingScope painting;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(kNoInput);
    m_sincePainted.start();
}

bool KeepPainted::Painting() {
    return g_painting > 0;
}
