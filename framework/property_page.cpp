// SPDX-License-Identifier: MIT
#include "framework/property_page.h"

#include <QWidget>

#include "framework/property_sheet.h"

// Gives a page its default answers to the sheet: leaving it can fail through UpdateData(true),
// applying runs OnOK and accepts, and a change mark is passed on to the sheet.
CPropertyPage::CPropertyPage(const DialogTemplate& tmpl, const QString& className)
    : CDialog(tmpl, className) {}

QWidget* CPropertyPage::NewHostWidget(QWidget* parent) {
    return new QWidget(parent);
}

bool CPropertyPage::OnSetActive() {
    return true;
}

bool CPropertyPage::OnKillActive() {
    return UpdateData(true);
}

bool CPropertyPage::OnApply() {
    OnOK();
    return true;
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(bool changed) {
    m_modified = changed;
    // A page not yet added to a sheet just records the mark.
    if (m_sheet)
        m_sheet->UpdateApplyButton();
}
