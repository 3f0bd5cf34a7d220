// SPDX-License-Identifier: MIT
#include "framework/controls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <algorithm>

#include "framework/constants.h"
#include "framework/control_widgets.h"

// Gives the bound control objects their behaviour by casting the widget behind GetSafeHwnd to the
// Qt class an operation needs. Text, check state, selection and position stay in the widget and no
// copy is kept here, so a change made by the user is seen by the next call. An object without a
// window, or with a widget of another kind, does nothing or returns a fallback such as CB_ERR, 0
// or an empty string. Static controls work the other way round as well: the widget calls OnPaint
// on the object bound to it.
CStatic::~CStatic() {
    // The window may outlive this object; make it paint as a plain static again.
    if (QWidget* widget = GetSafeHwnd())
        widget->update();
}

// The widget may already show its plain content; a repaint lets a subclass's OnPaint take over.
void CStatic::OnAttached() {
    if (QWidget* widget = GetSafeHwnd())
        widget->update();
}

void CStatic::SetPicture(const QString& resourcePath) {
    if (auto* control = qobject_cast<StaticControl*>(GetSafeHwnd()))
        control->setPicture(resourcePath);
}

QString CStatic::GetPicture() const {
    auto* control = qobject_cast<StaticControl*>(GetSafeHwnd());
    return control ? control->picture() : QString();
}

bool CStatic::OnPaint(QPainter& /*painter*/, const QRect& /*client*/) {
    return false;
}

int CButton::GetCheck() const {
    auto* button = qobject_cast<QAbstractButton*>(GetSafeHwnd());
    return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
    auto* button = qobject_cast<QAbstractButton*>(GetSafeHwnd());
    // A plain push button is not checkable and is left alone.
    if (!button || !button->isCheckable())
        return;
    const bool checked = check != BST_UNCHECKED;
    // An exclusive group refuses to clear its checked button; a radio button may be cleared.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && !checked)
        group->setExclusive(false);
    // Exclusivity is lifted only to clear: when a button is checked, the group must stay exclusive
    // so that it clears the others.
    button->setChecked(checked);
    if (exclusive && !checked)
        group->setExclusive(true);
}

namespace {
QComboBox* Combo(const CWnd* wnd) {
    return qobject_cast<QComboBox*>(wnd->GetSafeHwnd());
}

// The edit field holds text of its own beside the index, so both are emptied.
void SelectNothing(QComboBox* combo) {
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}
} // namespace

int CComboBox::AddString(const QString& text) {
    QComboBox* combo = Combo(this);
    if (!combo)
        return CB_ERR;
    // Read before addItem, after which the count is at least 1. The first AddString thus returns 0
    // while GetCurSel still gives -1.
    const bool wasEmpty = combo->count() == 0;
    combo->addItem(text);
    // Qt selects the first entry added to an empty list; a combo box selects nothing until told.
    if (wasEmpty)
        SelectNothing(combo);
    return combo->count() - 1;
}

void CComboBox::ResetContent() {
    if (QComboBox* combo = Combo(this)) {
        combo->clear();
        SelectNothing(combo);
    }
}

int CComboBox::GetCount() const {
    QComboBox* combo = Combo(this);
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
    QComboBox* combo = Combo(this);
    return combo ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    QComboBox* combo = Combo(this);
    if (!combo)
        return CB_ERR;
    // With three entries, 0 to 2 are valid; -1 and 3 both clear the selection.
    if (index < 0 || index >= combo->count()) {
        SelectNothing(combo);
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    SetWidgetText(combo, combo->itemText(index));
    return index;
}

QString CComboBox::GetLBText(int index) const {
    QComboBox* combo = Combo(this);
    if (!combo || index < 0 || index >= combo->count())
        return {};
    return combo->itemText(index);
}

namespace {
QListWidget* List(const CWnd* wnd) {
    return qobject_cast<QListWidget*>(wnd->GetSafeHwnd());
}
} // namespace

int CListBox::AddString(const QString& text) {
    QListWidget* list = List(this);
    if (!list)
        return LB_ERR;
    list->addItem(text);
    return list->count() - 1;
}

void CListBox::ResetContent() {
    if (QListWidget* list = List(this))
        list->clear();
}

int CListBox::GetCount() const {
    QListWidget* list = List(this);
    return list ? list->count() : LB_ERR;
}

int CListBox::GetCurSel() const {
    QListWidget* list = List(this);
    if (!list || list->selectedItems().isEmpty())
        return LB_ERR;
    return list->row(list->selectedItems().front());
}

int CListBox::SetCurSel(int index) {
    QListWidget* list = List(this);
    if (!list)
        return LB_ERR;
    if (index < 0 || index >= list->count()) {
        list->clearSelection();
        return LB_ERR;
    }
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(index));
    return index;
}

QString CListBox::GetText(int index) const {
    QListWidget* list = List(this);
    if (!list || index < 0 || index >= list->count())
        return {};
    return list->item(index)->text();
}

void CProgressCtrl::SetRange(int lower, int upper) {
    if (auto* bar = qobject_cast<QProgressBar*>(GetSafeHwnd())) {
        // An upper limit below the lower one collapses the range: 10 and 5 give 10 to 10.
        bar->setRange(lower, std::max(lower, upper));
        bar->setValue(std::clamp(bar->value(), bar->minimum(), bar->maximum()));
    }
}

int CProgressCtrl::SetPos(int pos) {
    auto* bar = qobject_cast<QProgressBar*>(GetSafeHwnd());
    if (!bar)
        return 0;
    // Taken before the change, as the caller is given the old position.
    const int previous = bar->value();
    // A progress control clamps the position to its range; QProgressBar would ignore it.
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* bar = qobject_cast<QProgressBar*>(GetSafeHwnd());
    return bar ? bar->value() : 0;
}
