// SPDX-License-Identifier: MIT
// The divider planner in the window: input frequency, targets for P0 and/or P1 and a tolerance
// in, the planner's settings out (best first), and Apply writes the chosen one as
// `clockbench-cli plan --apply` writes its best.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "framework/afx.h"
#include "ops/divider_plan.h"

class CPlanDlg : public CDialog {
public:
    // finText: the block-diagram page's input frequency, as typed there. revisionOne: which
    // column of the inductor texts names the inductors.
    CPlanDlg(CWnd* parent, const QString& finText, int revisionOne);

    QString m_fin;
    QString m_p0;
    QString m_p1;
    QString m_ppm = "0";

    // The setting written at the last Apply that succeeded.
    std::optional<DividerSetting> m_applied;

    // What one entry of the list says of a setting.
    static QString Describe(const DividerSetting& setting, const DividerTargets& targets);

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    // Enter presses Find (the default button); the dialog closes by Apply or Close.
    void OnOK() override;

    void OnFind();
    void OnApply();
    void OnSelectionChanged();

private:
    // The targets as typed, or the text that says what is wrong with them.
    std::optional<DividerTargets> TakeTargets(QString& problem);
    QString Summary(const DividerPlan& plan) const;
    std::string SetStatement(const DividerSetting& setting, const DividerApplied& applied) const;
    void ShowStatus(const QString& text);

    int m_revisionOne;
    DividerTargets m_targets;
    DividerPlan m_plan;
    CListBox m_settings;
    CButton m_apply;
};
