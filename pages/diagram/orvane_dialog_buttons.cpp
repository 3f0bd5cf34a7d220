// SPDX-License-Identifier: MIT
// The block-diagram page's divider and PLL settings buttons. Each dialog runs with the refresh
// tick held off, so its read, edit and write never interleave with a poll.
#include "pages/diagram/orvane_page.h"

#include <QString>

#include "dialogs/divider_dialogs.h"
#include "dialogs/plan_dialog.h"
#include "dialogs/pll_settings_dialog.h"
#include "model/bus_addressing.h"
#include "resources/orvane_ids.h"

namespace {

// Runs one divider dialog and, on OK, puts the chosen divisor on its button. The caption stays
// as it was on Cancel; the next refresh writes it from the registers anyway.
template <class Dialog>
void RunDividerDialog(COrvane& page, bool& polling, int buttonId, const char* captionFormat) {
    Dialog dialog(nullptr);
    polling = false;
    if (dialog.DoModal() == IDOK) {
        if (CWnd* button = page.GetDlgItem(buttonId)) {
            button->SetWindowText(
                QString::asprintf(captionFormat, dialog.m_selectedText.toUtf8().constData()));
        }
    }
    polling = true;
}

} // namespace

void COrvane::OnDividerM() {
    RunDividerDialog<CDividerMDlg>(*this, m_polling, IDC_DIVIDER_M, "Divider\nM=%s");
}

void COrvane::OnDividerN() {
    RunDividerDialog<CDividerNDlg>(*this, m_polling, IDC_DIVIDER_N, "Divider\nN=%s");
}

void COrvane::OnDividerP0() {
    RunDividerDialog<CDividerP0Dlg>(*this, m_polling, IDC_DIVIDER_P0, "Divider\nP0=%s");
}

void COrvane::OnDividerP1() {
    RunDividerDialog<CDividerP1Dlg>(*this, m_polling, IDC_DIVIDER_P1, "Divider\nP1=%s");
}

void COrvane::OnPllSettings() {
    CPllSettingsDlg dialog(nullptr, g_revisionOne);
    m_polling = false;
    dialog.DoModal();
    m_polling = true;
}

void COrvane::OnPlan() {
    CPlanDlg dialog(nullptr, GetDlgItem(IDC_FREQ_IN)->GetWindowText(), g_revisionOne);
    m_polling = false;
    dialog.DoModal();
    m_polling = true;
}
