// SPDX-License-Identifier: MIT
// CPropertyPage: one tab of a CPropertySheet, built from its template (the tab text is the
// template's caption). Its window and OnInitDialog come when the tab is first shown.
#pragma once

#include "framework/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    CPropertyPage(const DialogTemplate& tmpl, const QString& className);

    // The page became the active tab. Base: true.
    virtual bool OnSetActive();
    // The page is about to lose the active tab; false keeps it. Base: UpdateData(true).
    virtual bool OnKillActive();
    // OK or Apply; false keeps the sheet open. Base: OnOK(), then true.
    virtual bool OnApply();
    // Base: nothing (a page does not end a dialog).
    void OnOK() override;
    void OnCancel() override;

    // Enables the sheet's Apply button (true) or clears this page's change mark (false).
    void SetModified(bool changed = true);
    bool IsModified() const { return m_modified; }

protected:
    QWidget* NewHostWidget(QWidget* parent) override;

private:
    friend class CPropertySheet;
    CPropertySheet* m_sheet = nullptr;
    bool m_modified = false;
};
