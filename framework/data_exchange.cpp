// SPDX-License-Identifier: MIT
#include "framework/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include "framework/control_widgets.h"
#include "framework/dialog.h"
#include "framework/numbers.h"
#include "framework/seams.h"

namespace {

// Carries out one dialog data exchange, in which a CDataExchange holds the direction and a stop
// flag. Each DDX function asks PrepareControl for its widget and returns at once on null, so after
// Fail the remaining calls of DoDataExchange run through without effect. UpdateData makes a new
// CDataExchange each time, so a failure does not carry over to the next exchange. Check boxes and
// radio buttons are loaded through one helper that can also clear the checked button of a group.
void SetChecked(QAbstractButton* button, bool checked) {
    // An exclusive group refuses to clear its checked button; a data exchange may clear it.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive() && !checked;
    if (exclusive)
        group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive)
        group->setExclusive(true);
}

} // namespace

CDataExchange::CDataExchange(CDialog* dialog, bool saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

QWidget* CDataExchange::PrepareControl(int id) {
    if (m_failed || !m_pDlgWnd)
        return nullptr;
    // An unknown ID is noted on the dialog but does not stop the exchange; only that one control
    // is skipped.
    QWidget* control = m_pDlgWnd->ControlWidget(id);
    if (!control)
        m_pDlgWnd->NoteUnknownId(id);
    return control;
}

void CDataExchange::Fail(QWidget* control, const QString& prompt) {
    m_failed = true;
    AfxMessageBox(prompt);
    if (control) {
        control->setFocus(Qt::OtherFocusReason);
        // With the rejected text selected, the next typed character replaces it.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Bound at the first exchange; every later exchange has nothing to do for it.
    if (control.GetSafeHwnd())
        return;
    // Binding ignores the direction. If no widget is found the object stays unbound, and a later
    // exchange tries again.
    if (QWidget* widget = dx->PrepareControl(id))
        control.SubclassWindow(widget);
}

void DDX_Text(CDataExchange* dx, int id, QString& value) {
    QWidget* widget = dx->PrepareControl(id);
    if (!widget)
        return;
    if (dx->m_bSaveAndValidate)
        value = WidgetText(widget);
    else
        SetWidgetText(widget, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    QWidget* widget = dx->PrepareControl(id);
    if (!widget)
        return;
    if (!dx->m_bSaveAndValidate) {
        SetWidgetText(widget, QString::number(value));
        return;
    }
    // On a failed parse the member keeps its former value.
    if (const std::optional<int> parsed = ParseDecimalInt(WidgetText(widget)))
        value = *parsed;
    else
        dx->Fail(widget, QStringLiteral("Please enter an integer."));
}

// Loading accepts 1 or 2 as checked, but saving yields only 0 or 1, so a 2 comes back as 1.
void DDX_Check(CDataExchange* dx, int id, int& value) {
    auto* button = qobject_cast<QAbstractButton*>(dx->PrepareControl(id));
    if (!button)
        return;
    if (dx->m_bSaveAndValidate)
        value = button->isChecked() ? 1 : 0;
    else
        SetChecked(button, value == 1 || value == 2);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    // Called for its checks alone: a stopped exchange or an unknown ID ends here.
    if (!dx->PrepareControl(id))
        return;
    // The group runs from the control with this ID to the next control that starts a group.
    const CDialog& dialog = *dx->m_pDlgWnd;
    const auto& controls = dialog.m_template.controls;
    std::vector<QRadioButton*> group;
    bool inGroup = false;
    // Both lists are in template order, so index i means the same control in each. The starting
    // control's own GroupStart mark is not tested, as it would end the group at once. Controls of
    // other kinds inside the group take no index: radio, label, radio gives positions 0 and 1.
    for (std::size_t i = 0; i < controls.size() && i < dialog.m_controls.size(); ++i) {
        if (!inGroup) {
            inGroup = controls[i].id == id;
        } else if (controls[i].styles & style::GroupStart) {
            break;
        }
        if (inGroup) {
            if (auto* radio = qobject_cast<QRadioButton*>(dialog.m_controls[i].data()))
                group.push_back(radio);
        }
    }
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t n = 0; n < group.size(); ++n) {
            if (group[n]->isChecked()) {
                value = static_cast<int>(n);
                break;
            }
        }
        return;
    }
    // A value of -1, or one past the last button, clears the whole group.
    for (std::size_t n = 0; n < group.size(); ++n)
        SetChecked(group[n], static_cast<int>(n) == value);
}
