// SPDX-License-Identifier: MIT
// Dialog data exchange: DoDataExchange moves values between members and controls, in the
// direction given by m_bSaveAndValidate (true: controls -> members).
//
// An integer edit that does not hold a decimal integer stops a saving exchange at that control:
// the prompt "Please enter an integer." is shown, the focus goes to the control, every later DDX
// call of the exchange does nothing and UpdateData returns false. Members exchanged before it keep
// their new values.
#pragma once

#include <QString>

class CDialog;
class CWnd;
class QWidget;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate);

    bool m_bSaveAndValidate;
    CDialog* m_pDlgWnd;

    bool Failed() const { return m_failed; }
    // The control's widget; nullptr once the exchange has stopped or for an unknown ID.
    QWidget* PrepareControl(int id);
    // Stops the exchange at this control: prompt, focus.
    void Fail(QWidget* control, const QString& prompt);

private:
    bool m_failed = false;
};

// Attaches the member object to the template's control (once; later exchanges leave it bound).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Window text (edit, static, button caption, combo edit field).
void DDX_Text(CDataExchange* dx, int id, QString& value);
// Decimal integer text.
void DDX_Text(CDataExchange* dx, int id, int& value);
// Check box state, 0 or 1.
void DDX_Check(CDataExchange* dx, int id, int& value);
// Index of the checked radio button in the group starting at id; -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
