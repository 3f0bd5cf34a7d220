// SPDX-License-Identifier: MIT
// CPropertySheet: a modal dialog holding the pages as tabs, in the order added, with OK, Cancel
// and Apply at the bottom right.
//
// Changing tabs asks the current page's OnKillActive (false keeps it), then the new page's
// OnSetActive. OK (and Enter) does the same for the active page and then asks OnApply of every
// page whose window exists, in tab order, stopping at the first refusal; the sheet closes only
// when all accept. Apply does the same without closing and is enabled only while a page is
// marked modified. Cancel, Escape and the close box close at once (each created page's OnCancel).
#pragma once

#include <QString>
#include <vector>

#include "framework/constants.h"
#include "framework/wnd.h"

class CPropertyPage;
class QTabWidget;

class CPropertySheet : public CWnd {
public:
    CPropertySheet(const QString& caption, CWnd* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // The sheet does not own its pages.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_active; }
    // Like a click on the tab: false when the current page refused to be left.
    bool SetActivePage(int index);

    // Returns IDOK or IDCANCEL.
    int DoModal();
    void EndDialog(int result);

private:
    friend class CPropertyPage;

    void Build();
    void OnTabChanged(int index);
    bool ActivatePage(int index);
    bool ApplyAll();
    void OnOKButton();
    void OnApplyButton();
    void OnCancelButton();
    void UpdateApplyButton();

    QString m_caption;
    CWnd* m_parent;
    int m_selectPage;
    std::vector<CPropertyPage*> m_pages;
    QTabWidget* m_tabs = nullptr;
    int m_active = -1;
    bool m_changingTab = false;
    bool m_ended = false;
    int m_result = IDCANCEL;
};
