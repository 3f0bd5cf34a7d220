// SPDX-License-Identifier: MIT
// Loaded into a program with LD_PRELOAD: when the program's first window has been painted, it
// writes the monotonic clock's reading (nanoseconds, as text) to the file descriptor named by
// CB_STARTUP_PROBE_FD and ends the process at once. The program itself is not changed.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            m_seen = true;
            // Queued: it runs once the whole frame (the window and its children) is painted
            // and flushed, not at the window's own paint, which comes first.
            QMetaObject::invokeMethod(this, &FirstPaint::Report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Report() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (const char* fd = std::getenv("CB_STARTUP_PROBE_FD")) {
            char line[32];
            const int n = std::snprintf(line, sizeof line, "%lld\n", ns);
            if (::write(std::atoi(fd), line, static_cast<size_t>(n)) != n)
                ::_exit(3);
        }
        // Only the way to the first frame is measured; leaving at once keeps the tear-down out
        // of the whole-process figures too.
        ::_exit(0);
    }
    bool m_seen = false;
};

void InstallProbe() {
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
