// SPDX-License-Identifier: MIT
// CWnd: a handle on one window (a dialog, a page or a control) and the operations pages use on it.
// The window itself is a QWidget that Qt owns; when it goes away the handle simply has no window
// and every operation does nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <set>

class QTimer;
class QWidget;

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window, or nullptr before it exists / after it is gone. Only classes that draw use it.
    QWidget* GetSafeHwnd() const;

    // The control with this ID among this window's children: the object bound to it with
    // DDX_Control if there is one, else a handle of the control's class (CButton, CComboBox,
    // CStatic, CProgressCtrl or plain CWnd) owned by this window. nullptr for an unknown ID.
    CWnd* GetDlgItem(int id);
    // The control's ID, or IDC_STATIC.
    int GetDlgCtrlID() const;

    // Caption of a dialog, text of a static/edit/button, edit field of a combo box.
    void SetWindowText(const QString& text);
    QString GetWindowText() const;

    void ShowWindow(int command); // SW_SHOW or SW_HIDE
    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    void SetFocus();

    // Schedules a repaint (the erase flag is accepted; the background is always repainted).
    void Invalidate(bool erase = true);
    // Paints now what has been invalidated.
    void UpdateWindow();
    // Invalidate, erase and paint the window and its children at once.
    void RedrawWindow();

    // Starts (or restarts) timer id with the given period; it calls OnTimer(id) until KillTimer
    // or until the window goes away. Timers also fire inside nested modal loops, but not inside
    // their own OnTimer nor while KeepPainted handles events.
    bool SetTimer(int id, int milliseconds);
    bool KillTimer(int id);

    // Attaches this object to an existing window (a template's control); false when the window
    // is missing or this object already has one.
    bool SubclassWindow(QWidget* widget);

protected:
    virtual void OnTimer(int id);
    // Called when this object is attached to its window.
    virtual void OnAttached() {}
    void SetWidget(QWidget* widget);

private:
    void DeliverTimer(int id);

    QPointer<QWidget> m_widget;
    std::map<int, QPointer<QTimer>> m_timers;
    std::set<int> m_inTimer; // timers whose OnTimer is running
    std::map<int, std::unique_ptr<CWnd>> m_itemHandles;
};
