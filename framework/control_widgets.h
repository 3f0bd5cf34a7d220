// SPDX-License-Identifier: MIT
// The Qt widgets behind template controls, and the few helpers that treat every kind alike.
// Internal to the dialog layer.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <memory>

#include "framework/dialog_template.h"

class CWnd;

// A static control: text, SVG picture or owner-drawn (by the CStatic bound to it).
// With the Notify style a click emits clicked(); otherwise the mouse passes through to whatever
// lies beneath, as with a plain static. A clickable one also takes the focus from Tab (not from
// the mouse, which leaves the focus where it was) and is pressed by Space or Enter.
class StaticControl : public QLabel {
    Q_OBJECT
public:
    StaticControl(const ControlTemplate& control, QWidget* parent);
    ~StaticControl() override;

    void setPicture(const QString& resourcePath);
    QString picture() const { return m_picture; }
    bool clickable() const { return m_notify; }
    // What a click does, for the keyboard and the accessibility action: only while the control
    // is shown and enabled, as only then can the mouse reach it.
    void activate();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DrawSunkenFrame(QPainter& painter);
    void DrawFocus(QPainter& painter);

    bool m_notify;
    bool m_sunken = false;
    bool m_pressed = false;
    QString m_picture;
    bool m_isPicture = false;
    // The picture rendered at the control's size: a lamp over the block diagram repaints a part
    // of it every second, and the SVG need not be rendered whole each time.
    QPixmap m_rendered;
};

// A group box drawn the classic way: an etched frame whose top line runs through the caption,
// so that controls placed just below the caption stay inside the frame.
class GroupBoxControl : public QGroupBox {
public:
    GroupBoxControl(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down combo box with an edit field. Its dropped list is as wide as its widest entry
// needs, never narrower than the box, as classic drop-down lists may be; an entry chosen or set
// shows from its start in the edit field.
class ComboBoxControl : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxControl(QWidget* parent);

    void showPopup() override;
    // The edit field shows this text from its first character.
    void showEditText(const QString& text);
};

// The CWnd object attached to a widget, if any.
CWnd* BoundWnd(const QWidget* widget);
void SetBoundWnd(QWidget* widget, CWnd* wnd);

// Window text of any control kind (combo box: its edit field; dialog or page: its caption).
QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);

// The control's numeric ID from its objectName, or IDC_STATIC.
int WidgetId(const QWidget* widget);
// The direct child control with this ID.
QWidget* FindControl(const QWidget* parent, int id);
