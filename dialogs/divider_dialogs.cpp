// SPDX-License-Identifier: MIT
#include "dialogs/divider_dialogs.h"

#include "dialogs/write_error.h"
#include "ops/recording.h"
#include "resources/divider_dialogs_template.h"

namespace {

// Lets the user pick the divisor of M, N, P0 or P1 from a drop-down and turns the picked entry
// back into a register code in the shared RegisterImage. A DividerList constant maps list
// positions to codes, CDividerDlg runs the opening and the OK over it, and CPostDividerDlg fills
// in the box hooks that the base calls on the way. Opening reads the image before anything is
// decoded from it; OK encodes every field before the one write of the whole image.
unsigned SameCode(int position) {
    return static_cast<unsigned>(position);
}
int SamePosition(unsigned code) {
    return static_cast<int>(code);
}

// The N list leaves out code 2 (divisor 3): positions from 2 on stand for the next code up, and
// code 2 itself shows as the entry before the gap.
unsigned NCodeAt(int position) {
    // Position 1 gives code 1 and position 2 gives code 3, so the nine positions cover codes 0, 1
    // and 3 to 9.
    return static_cast<unsigned>(position <= 1 ? position : position + 1);
}
// Undoes NCodeAt: code 3 comes back as position 2 and code 9 as position 8.
int NPositionOf(unsigned code) {
    return static_cast<int>(code <= 1 ? code : code - 1);
}

// CDividerDlg keeps only a reference to its list, so these constants have to outlive every dialog.
// Each position below the count must map to a code that has a divisor.
const DividerList kMList{4, SameCode, SamePosition, DividerM};
const DividerList kNList{9, NCodeAt, NPositionOf, DividerN};
const DividerList kPList{11, SameCode, SamePosition, DividerP};

} // namespace

CDividerDlg::CDividerDlg(const DialogTemplate& tmpl, const QString& className,
                         const DividerList& list, const Field& divider, CWnd* parent)
    : CDialog(tmpl, className, parent), m_list(list), m_field(divider) {}

void CDividerDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DIVIDER_LIST, m_divider);
}

bool CDividerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ReadRegisterImage(); // not checked: a failed read leaves a partly new image to preselect from
    for (int position = 0; position < m_list.count; ++position) {
        // The divisor is dereferenced unchecked, which is why a list may offer no code without
        // one.
        m_divider.AddString(QString::number(*m_list.divisor(m_list.codeAt(position))));
    }
    m_divider.SetCurSel(m_list.positionOf(Decode(m_field)));
    ShowCurrentBoxes();
    UpdateData(false);
    return true;
}

void CDividerDlg::OnOK() {
    TakeBoxes();
    const int sel = m_divider.GetCurSel();
    EncodeBoxes();
    // With nothing selected the divider keeps the code it has in the image, while the boxes and
    // the write still go ahead.
    if (sel != -1) {
        Encode(m_field, m_list.codeAt(sel));
    }
    const bool written = WriteRegisterImage() == 0;
    ProgramRecorder().Record(std::string(Template().caption) + " dialog: OK",
                             {"board.registers  # read as the dialog opened",
                              "board.write_registers(" + pyliteral::Bytes(RegisterImage) + ")"});
    if (!written) {
        AfxMessageBox(kWriteSettingsError, MB_OK);
    }
    m_selectedText = m_divider.GetWindowText();
    CDialog::OnOK();
}

CDividerMDlg::CDividerMDlg(CWnd* parent)
    : CDividerDlg(DividerMTemplate(), "CDividerMDlg", kMList, fields::DividerM, parent) {}

CDividerNDlg::CDividerNDlg(CWnd* parent)
    : CDividerDlg(DividerNTemplate(), "CDividerNDlg", kNList, fields::DividerN, parent) {}

// The base is built before m_controls, so it takes its divider from the parameter and not from the
// member.
CPostDividerDlg::CPostDividerDlg(const DialogTemplate& tmpl, const QString& className,
                                 const Controls& controls, CWnd* parent)
    : CDividerDlg(tmpl, className, kPList, controls.divider, parent), m_controls(controls) {}

void CPostDividerDlg::DoDataExchange(CDataExchange* dx) {
    CDividerDlg::DoDataExchange(dx);
    DDX_Check(dx, m_controls.bypassId, m_bypassPll);
    DDX_Check(dx, m_controls.enableId, m_postDividerEnable);
}

// Runs after the image was read and before the base's UpdateData(false), which carries these two
// members to the check boxes.
void CPostDividerDlg::ShowCurrentBoxes() {
    m_bypassPll = static_cast<int>(Decode(m_controls.bypass));
    m_postDividerEnable = static_cast<int>(Decode(m_controls.enable));
}

// Brings the check boxes into the members; EncodeBoxes reads those members and so has to come
// second.
void CPostDividerDlg::TakeBoxes() {
    UpdateData(true);
}

void CPostDividerDlg::EncodeBoxes() {
    Encode(m_controls.bypass, static_cast<unsigned>(m_bypassPll));
    Encode(m_controls.enable, static_cast<unsigned>(m_postDividerEnable));
    // A new divisor changes the phase unit, so every OK starts the phase again at its first step.
    Encode(m_controls.phase, 0);
}

// The braces follow the order of Controls: two control IDs, then divider, bypass, enable and
// phase. Neighbours share a type, so a swapped pair would still compile.
CDividerP0Dlg::CDividerP0Dlg(CWnd* parent)
    : CPostDividerDlg(DividerP0Template(), "CDividerP0Dlg",
                      {IDC_P0_BYPASS_PLL, IDC_P0_POST_DIVIDER_ENABLE, fields::DividerP0,
                       fields::P0BypassPll, fields::P0PostDividerEnable, fields::PhaseSelectP0},
                      parent) {}

CDividerP1Dlg::CDividerP1Dlg(CWnd* parent)
    : CPostDividerDlg(DividerP1Template(), "CDividerP1Dlg",
                      {IDC_P1_BYPASS_PLL, IDC_P1_POST_DIVIDER_ENABLE, fields::DividerP1,
                       fields::P1BypassPll, fields::P1PostDividerEnable, fields::PhaseSelectP1},
                      parent) {}
