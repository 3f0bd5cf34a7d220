// SPDX-License-Identifier: MIT
#include "framework/wnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "framework/constants.h"
#include "framework/control_widgets.h"
#include "framework/controls.h"
#include "framework/keep_painted.h"

// Ties a handle object to a QWidget through a guarded pointer and a binding from the widget back
// to the handle. SetWidget sets both sides and then calls OnAttached; GetDlgItem reads the binding
// first and creates a handle only when it finds none. Once Qt deletes the widget the pointer reads
// null, and the operations here check for that before they touch it. Timer ticks pass through
// DeliverTimer, which decides whether OnTimer runs.
CWnd::CWnd() = default;

CWnd::~CWnd() {
    // The timers are children of the widget, which can outlive this object, and their connections
    // capture this; left alive, they would call into a destroyed handle.
    for (auto& [id, timer] : m_timers)
        delete timer.data();
    // Another handle may have been bound to the widget since, and its binding must stay.
    if (m_widget && BoundWnd(m_widget) == this)
        SetBoundWnd(m_widget, nullptr);
}

QWidget* CWnd::GetSafeHwnd() const {
    return m_widget.data();
}

void CWnd::SetWidget(QWidget* widget) {
    if (m_widget && BoundWnd(m_widget) == this)
        SetBoundWnd(m_widget, nullptr);
    m_widget = widget;
    if (widget) {
        SetBoundWnd(widget, this);
        OnAttached();
    }
}

bool CWnd::SubclassWindow(QWidget* widget) {
    if (!widget)
        return false;
    if (m_widget == widget)
        return true;
    if (m_widget)
        return false;
    SetWidget(widget);
    return true;
}

CWnd* CWnd::GetDlgItem(int id) {
    QWidget* control = FindControl(m_widget, id);
    if (!control)
        return nullptr;
    if (CWnd* bound = BoundWnd(control))
        return bound;
    // A cached handle counts only while it still points at this very control; after the control
    // was recreated under the same ID its pointer is null or different, and a new handle replaces
    // it.
    if (auto it = m_itemHandles.find(id);
        it != m_itemHandles.end() && it->second->GetSafeHwnd() == control)
        return it->second.get();
    // A handle of the control's own class, so that a cast to CButton* or CComboBox* is sound.
    std::unique_ptr<CWnd> handle;
    if (qobject_cast<QAbstractButton*>(control))
        handle = std::make_unique<CButton>();
    else if (qobject_cast<QComboBox*>(control))
        handle = std::make_unique<CComboBox>();
    else if (qobject_cast<StaticControl*>(control))
        handle = std::make_unique<CStatic>();
    else if (qobject_cast<QProgressBar*>(control))
        handle = std::make_unique<CProgressCtrl>();
    else
        handle = std::make_unique<CWnd>();
    handle->SetWidget(control);
    CWnd* result = handle.get();
    m_itemHandles[id] = std::move(handle);
    return result;
}

int CWnd::GetDlgCtrlID() const {
    return WidgetId(m_widget);
}

void CWnd::SetWindowText(const QString& text) {
    SetWidgetText(m_widget, text);
}

QString CWnd::GetWindowText() const {
    return WidgetText(m_widget);
}

void CWnd::ShowWindow(int command) {
    if (m_widget)
        m_widget->setVisible(command != SW_HIDE);
}

void CWnd::EnableWindow(bool enable) {
    if (m_widget)
        m_widget->setEnabled(enable);
}

bool CWnd::IsWindowEnabled() const {
    return m_widget && m_widget->isEnabled();
}

void CWnd::SetFocus() {
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
}

void CWnd::Invalidate(bool /*erase*/) {
    if (m_widget)
        m_widget->update();
}

void CWnd::UpdateWindow() {
    if (m_widget && m_widget->isVisible())
        m_widget->repaint();
}

void CWnd::RedrawWindow() {
    if (m_widget && m_widget->isVisible()) {
        m_widget->update();
        m_widget->repaint();
    }
}

bool CWnd::SetTimer(int id, int milliseconds) {
    if (!m_widget)
        return false;
    // One QTimer per ID, connected once: a second SetTimer with the same ID only restarts it with
    // the new period, so ticks are not doubled.
    QPointer<QTimer>& timer = m_timers[id];
    if (!timer) {
        // A child of the window, so it ends with the window.
        timer = new QTimer(m_widget);
        QObject::connect(timer, &QTimer::timeout, m_widget, [this, id] { DeliverTimer(id); });
    }
    timer->start(milliseconds);
    return true;
}

bool CWnd::KillTimer(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    // False when the window already took the timer with it, though the entry is still removed.
    const bool existed = !it->second.isNull();
    delete it->second.data();
    m_timers.erase(it);
    return existed;
}

// A skipped tick is dropped, not queued; the timer runs on and tries again a period later.
void CWnd::DeliverTimer(int id) {
    // A tick never runs inside a long operation (which keeps the window painted meanwhile) nor
    // inside itself.
    if (KeepPainted::Painting() || m_inTimer.count(id) != 0)
        return;
    m_inTimer.insert(id);
    // With a 100 ms period, a tick of 130 ms restarts the timer, so the next comes 100 ms after
    // this one ended; a tick of 40 ms leaves the schedule alone.
    QElapsedTimer took;
    took.start();
    OnTimer(id);
    // The timer is looked up afresh below because OnTimer may have killed it.
    m_inTimer.erase(id);
    // A tick that took its whole period (a slow board) is followed by a full period of rest,
    // not by the next tick at once.
    if (auto it = m_timers.find(id);
        it != m_timers.end() && it->second && took.elapsed() >= it->second->interval())
        it->second->start();
}

void CWnd::OnTimer(int /*id*/) {}
