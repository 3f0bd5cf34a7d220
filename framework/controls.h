// SPDX-License-Identifier: MIT
// The control classes the pages bind with DDX_Control or reach through GetDlgItem.
#pragma once

#include <QRect>
#include <QString>

#include "framework/wnd.h"

class QPainter;

// Static text or picture. A subclass may draw the control itself: once the control is bound to
// it, every paint of the control calls OnPaint, which returns true when it has painted.
class CStatic : public CWnd {
public:
    ~CStatic() override;
    // Shows the SVG picture at the resource path (e.g. ":/pictures/dip_158.svg").
    void SetPicture(const QString& resourcePath);
    QString GetPicture() const;

    // The paint hook; painter is already on the control, client is its client rectangle.
    virtual bool OnPaint(QPainter& painter, const QRect& client);

protected:
    void OnAttached() override;
};

// Push button, check box or radio button.
class CButton : public CWnd {
public:
    int GetCheck() const; // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int check);
};

// Drop-down combo box with an edit field. List positions keep the order of AddString.
class CComboBox : public CWnd {
public:
    int AddString(const QString& text); // position of the new entry
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const; // -1 when no entry is selected
    // Selects the entry and shows it in the edit field; -1 or a position beyond the list selects
    // nothing, empties the edit field and returns CB_ERR.
    int SetCurSel(int index);
    QString GetLBText(int index) const; // empty for a position beyond the list
};

// Single-selection list box; positions keep the order of AddString.
class CListBox : public CWnd {
public:
    int AddString(const QString& text); // position of the new entry
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const; // LB_ERR when no entry is selected
    // Selects the entry and scrolls it into view; a position beyond the list selects nothing
    // and returns LB_ERR.
    int SetCurSel(int index);
    QString GetText(int index) const; // empty for a position beyond the list
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(int lower, int upper);
    int SetPos(int pos); // returns the previous position
    int GetPos() const;
};
