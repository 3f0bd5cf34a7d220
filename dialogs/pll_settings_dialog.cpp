// SPDX-License-Identifier: MIT
#include "dialogs/pll_settings_dialog.h"

#include <iterator>
#include <optional>

#include "dialogs/write_error.h"
#include "ops/recording.h"
#include "resources/pll_settings_template.h"

// Edits the PLL enable, the phases and the loop bandwidth in the shared RegisterImage, and shows
// the DIP switch picture that goes with the bandwidth. The tables translate between list positions
// and register codes; opening decodes the image into positions, and OK encodes the positions back
// and writes the whole image. Several bandwidth rows share a code, so the position from the last
// OK is kept in this global to find the same row again. The phase lists depend on the post-divider
// codes already in the image.
int g_lastBandwidthIndex = 0;

namespace {

constexpr int kNotSupportedPicture = 163;

// Up to position 15 the code equals the position; position 16 shares code 15 with the row before
// it. kBandwidthCode15Position points at that last row, so it must follow when rows are added or
// moved.
constexpr BandwidthEntry kBandwidths[] = {
    {"400Khz (internal)", 0, 159},
    {"250Khz C1=1.2nf R=649 C2=0nf", 1, 158},
    {"200Khz C1=1.8nf R=499 C2=0nf", 2, 163},
    {"175Khz C1=2.7nf R=432 C2=0nf", 3, 160},
    {"155Khz C1=3.3nf R=390 C2=0nf", 4, 163},
    {"140Khz C1=3.9nf R=348 C2=0nf", 5, 163},
    {"130Khz C1=4.7nf R=316 C2=0nf", 6, 163},
    {"125Khz C1=5.6nf R=309 C2=0nf", 7, 161},
    {"115Khz C1=5.6nf R=287 C2=0nf", 8, 163},
    {"110Khz C1=6.8nf R=274 C2=0nf", 9, 163},
    {"105Khz C1=6.8nf R=261 C2=0nf", 10, 163},
    {"100Khz C1=8.2nf R=249 C2=0nf", 11, 163},
    {"95Khz C1=8.2nf R=240 C2=0nf", 12, 163},
    {"92Khz C1=10.0nf R=232 C2=0nf", 13, 163},
    {"89Khz C1=10.0nf R=221 C2=0nf", 14, 163},
    {"86Khz C1=12.0nf R=210 C2=0nf", 15, 163},
    {"50Khz C1=33.0nf R=124 C2=1nf", 15, 162},
};
// Code 15 on an unknown history means the 50 kHz filter, the one the board carries.
constexpr int kBandwidthCode15Position = 16;

// Positions and codes part from the second row on, and positions 7 to 12 all carry code 15. A
// position therefore has to go through the row's code before it is encoded.
constexpr BandwidthEntry kRevisionOneBandwidths[] = {
    {"400Khz (internal)", 0, 159},
    {"350Khz C1=2.2nf R=8660 C2=0nf", 2, 163},
    {"300Khz C1=3.3nf R=7500 C2=0nf", 3, 163},
    {"250Khz C1=4.7nf R=6200 C2=0nf", 4, 158},
    {"200Khz C1=8.2nf R=4990 C2=0nf", 6, 163},
    {"175Khz C1= 10nf R=4300 C2=0nf", 8, 160},
    {"150Khz C1= 15nf R=3740 C2=0nf", 10, 163},
    {"125Khz C1= 22nf R=3090 C2=0nf", 15, 161},
    {"100Khz C1= 33nf R=2490 C2=0.24nf", 15, 163},
    {" 75Khz C1= 56nf R=1870 C2=0.82nf", 15, 163},
    {" 50Khz C1=150nf R=1210 C2=2.70nf", 15, 162},
    {" 20Khz C1=680nf R= 470 C2=18nf", 15, 163},
    {" 10Khz C1=3300nf R=220 C2=68nf", 15, 163},
};

// Per post-divider code: how many phase steps its divisor offers, and how far apart consecutive
// steps lie in the phase field (the divisors with a factor 5 count in steps of two).
struct PhaseSteps {
    // Number of entries in the phase list; 1 means there is no phase to choose.
    int count;
    // Field value = list position x this step.
    unsigned registerStep;
};
// Indexed by the post-divider code, 0 to 10, so every code that DividerP accepts needs a row here.
// Code 7 has {4, 2}: its four positions stand for field values 0, 2, 4 and 6.
constexpr PhaseSteps kPhaseSteps[] = {
    {1, 1}, {2, 1}, {4, 1}, {1, 2}, {8, 1}, {2, 2}, {16, 1}, {4, 2}, {32, 1}, {8, 2}, {16, 2},
};

// Codes without a divisor offer no phase at all.
std::optional<PhaseSteps> PhaseStepsOf(unsigned dividerCode) {
    // This check also guards the table access below, since codes without a divisor have no row.
    if (!DividerP(dividerCode)) {
        return std::nullopt;
    }
    return kPhaseSteps[dividerCode];
}

// With four steps the entries read "0", " (2pi/4)", "2(2pi/4)" and "3(2pi/4)"; the blank stands
// where the others have their factor.
QString PhaseText(int count, int position) {
    if (count == 1) {
        return "N/A";
    }
    if (position == 0) {
        return "0";
    }
    if (count == 2) {
        return "(2pi/2)";
    }
    const QString unit = QString("(2pi/%1)").arg(count);
    return position == 1 ? " " + unit : QString::number(position) + unit;
}

void FillPhaseList(CComboBox& list, const Field& divider, const Field& phase) {
    const auto steps = PhaseStepsOf(Decode(divider));
    // The list stays empty, so TakePhase later finds no selection and leaves the phase field
    // alone.
    if (!steps) {
        return;
    }
    for (int position = 0; position < steps->count; ++position) {
        list.AddString(PhaseText(steps->count, position));
    }
    // Turns the field back into a position: with a step of 2, a phase of 6 selects position 3.
    list.SetCurSel(static_cast<int>(Decode(phase) / steps->registerStep));
}

void TakePhase(const CComboBox& list, const Field& divider, const Field& phase) {
    const int sel = list.GetCurSel();
    if (sel == -1) {
        return;
    }
    // The step must come from the same divider code the list was filled for. This dialog does not
    // change the divider fields, so the image still holds it.
    const auto steps = PhaseStepsOf(Decode(divider));
    const unsigned registerStep = steps ? steps->registerStep : 1;
    Encode(phase, static_cast<unsigned>(sel) * registerStep);
}

} // namespace

// The span points into constant tables and stays valid after the call. Positions have a meaning
// only together with the list they came from, so each caller passes the same revision flag.
std::span<const BandwidthEntry> BandwidthList(bool revisionOne) {
    if (revisionOne) {
        return kRevisionOneBandwidths;
    }
    return kBandwidths;
}

QString DipSwitchPicture(int picture) {
    return QString(":/pictures/dip_%1.svg").arg(picture);
}

CPllSettingsDlg::CPllSettingsDlg(CWnd* parent, int revisionOne)
    : CDialog(PllSettingsTemplate(), "CPllSettingsDlg", parent), m_revisionOne(revisionOne) {}

void CPllSettingsDlg::MapMessages() {
    OnSelEndOk(IDC_PLL_BANDWIDTH, &CPllSettingsDlg::OnBandwidthChanged);
}

void CPllSettingsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DIP_SWITCH_PICTURE, m_dipSwitch);
    DDX_Control(dx, IDC_PLL_BANDWIDTH, m_bandwidth);
    DDX_Control(dx, IDC_P0_PHASE, m_p0Phase);
    DDX_Control(dx, IDC_P1_PHASE, m_p1Phase);
    DDX_Check(dx, IDC_ENABLE_PLL, m_enablePll);
    DDX_Check(dx, IDC_PHASE_SELECT_ENABLE, m_phaseSelectEnable);
}

// Fills the lists before selecting in them, and decodes the image as it stands without reading the
// chip.
bool CPllSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const auto list = BandwidthList(m_revisionOne != 0);
    for (const BandwidthEntry& entry : list) {
        m_bandwidth.AddString(entry.text);
    }
    m_enablePll = static_cast<int>(Decode(fields::PllEnable));
    m_phaseSelectEnable = static_cast<int>(Decode(fields::PhaseSelectEnable));

    const unsigned code = Decode(fields::PllBwSelect);
    const int position = InitialBandwidthPosition(code);
    m_bandwidth.SetCurSel(position);
    // When no row has the code there is no position to index with, so the picture is looked up by
    // the code instead.
    m_dipSwitch.SetPicture(
        DipSwitchPicture(position != -1 ? list[position].picture : PictureWithoutSelection(code)));

    FillPhaseList(m_p0Phase, fields::DividerP0, fields::PhaseSelectP0);
    FillPhaseList(m_p1Phase, fields::DividerP1, fields::PhaseSelectP1);
    // Carries the two decoded enable bits to their check boxes; the members must be set by now.
    UpdateData(false);
    return true;
}

// Tries the remembered row first, then the fixed row for code 15, then the first row with the
// code. On revision 1 with code 15, a remembered position 10 brings back the 50 kHz row, while a
// remembered 0 ends at position 7, the 125 kHz row.
int CPllSettingsDlg::InitialBandwidthPosition(unsigned code) const {
    const auto list = BandwidthList(m_revisionOne != 0);
    const int count = static_cast<int>(list.size());
    // The range check is needed because the index may be -1, or may come from the longer list of
    // the other revision. The code check drops it when the register has changed since.
    if (g_lastBandwidthIndex >= 0 && g_lastBandwidthIndex < count &&
        list[g_lastBandwidthIndex].code == code) {
        return g_lastBandwidthIndex;
    }
    // Has to come before the search, which would stop at position 15, the 86 kHz row with the same
    // code.
    if (m_revisionOne == 0 && code == 15) {
        return kBandwidthCode15Position;
    }
    for (int position = 0; position < count; ++position) {
        if (list[position].code == code) {
            return position;
        }
    }
    return -1;
}

// Only the revision-one list lacks codes. Its picture column is read at the code itself; past
// its end (codes 13 and 14) there is no filter the board could offer.
int CPllSettingsDlg::PictureWithoutSelection(unsigned code) const {
    if (code < std::size(kRevisionOneBandwidths)) {
        return kRevisionOneBandwidths[code].picture;
    }
    return kNotSupportedPicture;
}

// Changes only the picture; the register image keeps its bandwidth code until OK.
void CPllSettingsDlg::OnBandwidthChanged() {
    const int sel = m_bandwidth.GetCurSel();
    const auto list = BandwidthList(m_revisionOne != 0);
    if (sel >= 0 && sel < static_cast<int>(list.size())) {
        m_dipSwitch.SetPicture(DipSwitchPicture(list[sel].picture));
    }
}

// Both phases and the enable bits are encoded before the write, as WriteRegisterImage sends the
// image as a whole.
void CPllSettingsDlg::OnOK() {
    UpdateData(true);
    TakePhase(m_p0Phase, fields::DividerP0, fields::PhaseSelectP0);
    TakePhase(m_p1Phase, fields::DividerP1, fields::PhaseSelectP1);
    Encode(fields::PllEnable, static_cast<unsigned>(m_enablePll));
    Encode(fields::PhaseSelectEnable, static_cast<unsigned>(m_phaseSelectEnable));
    const int sb = m_bandwidth.GetCurSel();
    // Without a selection, as when the code has no row, the bandwidth code in the image is left as
    // it was.
    if (sb != -1) {
        Encode(fields::PllBwSelect, BandwidthList(m_revisionOne != 0)[sb].code);
    }
    // Stores the position and not the code, because the code alone cannot tell rows that share it
    // apart. A -1 fails the range check at the next opening, which then searches by code.
    g_lastBandwidthIndex = sb;
    const bool written = WriteRegisterImage() == 0;
    // The dialog writes the image of the page's last refresh, read nothing itself.
    ProgramRecorder().Record("PLL Settings dialog: OK",
                             {"board.write_registers(" + pyliteral::Bytes(RegisterImage) + ")"});
    if (!written) {
        AfxMessageBox(kWriteSettingsError, MB_OK);
    }
    CDialog::OnOK();
}
