// SPDX-License-Identifier: MIT
// The four divider dialogs opened from the block-diagram page. They share one sequence: read the
// image, offer the divisors, preselect the current code, and on OK encode the choice and write
// the whole image back. Each dialog differs only in its list and in the fields it edits.
#pragma once

#include <QString>
#include <optional>

#include "framework/afx.h"
#include "model/register_image.h"

// A divider's list: how many entries it has, which code each position stands for and where a
// code is preselected (a position beyond the list selects nothing).
struct DividerList {
    int count;
    unsigned (*codeAt)(int position);
    int (*positionOf)(unsigned code);
    std::optional<int> (*divisor)(unsigned code);
};

class CDividerDlg : public CDialog {
public:
    // The text of the chosen entry, taken on OK.
    QString m_selectedText;

protected:
    CDividerDlg(const DialogTemplate& tmpl, const QString& className, const DividerList& list,
                const Field& divider, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

    // The post-dividers' check boxes and phase field; nothing for M and N.
    virtual void ShowCurrentBoxes() {}
    virtual void TakeBoxes() {}
    virtual void EncodeBoxes() {}

private:
    CComboBox m_divider;
    const DividerList& m_list;
    Field m_field;
};

class CDividerMDlg : public CDividerDlg {
public:
    explicit CDividerMDlg(CWnd* parent = nullptr);
};

class CDividerNDlg : public CDividerDlg {
public:
    explicit CDividerNDlg(CWnd* parent = nullptr);
};

// P0 and P1: the divider plus its bypass and enable bits; every OK also sets the post-divider's
// phase back to its first step.
class CPostDividerDlg : public CDividerDlg {
public:
    int m_bypassPll = 0;
    int m_postDividerEnable = 0;

protected:
    struct Controls {
        int bypassId;
        int enableId;
        Field divider;
        Field bypass;
        Field enable;
        Field phase;
    };
    CPostDividerDlg(const DialogTemplate& tmpl, const QString& className, const Controls& controls,
                    CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    void ShowCurrentBoxes() override;
    void TakeBoxes() override;
    void EncodeBoxes() override;

private:
    Controls m_controls;
};

class CDividerP0Dlg : public CPostDividerDlg {
public:
    explicit CDividerP0Dlg(CWnd* parent = nullptr);
};

class CDividerP1Dlg : public CPostDividerDlg {
public:
    explicit CDividerP1Dlg(CWnd* parent = nullptr);
};
