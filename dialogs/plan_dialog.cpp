// SPDX-License-Identifier: MIT
#include "dialogs/plan_dialog.h"

#include <cmath>

#include "dialogs/write_error.h"
#include "model/number_text.h"
#include "model/register_image.h"
#include "ops/recording.h"
#include "resources/plan_template.h"

namespace {

// Turns typed frequencies and a tolerance into divider settings, lists them and applies the chosen
// one. Find validates the boxes through TakeTargets, hands the result to PlanDividers and keeps
// both the targets and the plan; the list, the status text and Apply then work from that stored
// pair. An entry's position in the list is its index in the plan, so the two are cleared and
// filled together. Only a successful Apply closes the dialog from here, after storing the setting
// in m_applied.
constexpr std::uint32_t kMaxPpm = 1'000'000;

QString Mhz(double value, int decimals) {
    return QString::fromStdString(FormatCFixed(value, decimals));
}

// Zero is replaced by a plain 0.0 because a negative zero compares equal to it but would print its
// sign. An error of 12.5 reads "+12.500" and one of -3.2 reads "-3.200".
QString Ppm(double value) {
    // An exact output reads +0.000, never -0.000.
    const QString text = Mhz(value == 0 ? 0.0 : value, 3);
    return text.startsWith(u'-') ? text : "+" + text;
}

// Uses the value's own scale as the number of decimals, not a fixed count.
QString Decimal(const DecimalMhz& d) {
    return QString::fromStdString(FormatCFixed(d.value(), d.scale));
}

// An empty box is not asked; anything else must be a frequency.
bool TakeFrequency(const QString& text, const char* what, std::optional<DecimalMhz>& out,
                   QString& problem) {
    // Trimming first makes a box holding only blanks count as empty.
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        // Success with no value is how an output without a target is told apart from a typing
        // mistake, which returns false and sets the problem text.
        out.reset();
        return true;
    }
    out = ParseDecimalMhz(typed.toStdString());
    if (!out) {
        problem = QString("%1: type a frequency in MHz, such as 25 or 12.5.").arg(what);
        return false;
    }
    return true;
}

} // namespace

CPlanDlg::CPlanDlg(CWnd* parent, const QString& finText, int revisionOne)
    : CDialog(PlanTemplate(), "CPlanDlg", parent), m_fin(finText.trimmed()),
      m_revisionOne(revisionOne) {}

void CPlanDlg::MapMessages() {
    OnClicked(IDC_PLAN_FIND, &CPlanDlg::OnFind);
    OnClicked(IDC_PLAN_APPLY, &CPlanDlg::OnApply);
    OnSelChange(IDC_PLAN_SETTINGS, &CPlanDlg::OnSelectionChanged);
    // A double click goes straight to OnApply without passing the Apply button, so OnApply checks
    // the selection itself.
    OnDblClk(IDC_PLAN_SETTINGS, &CPlanDlg::OnApply);
}

void CPlanDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PLAN_SETTINGS, m_settings);
    DDX_Control(dx, IDC_PLAN_APPLY, m_apply);
    DDX_Text(dx, IDC_PLAN_FIN, m_fin);
    DDX_Text(dx, IDC_PLAN_P0, m_p0);
    DDX_Text(dx, IDC_PLAN_P1, m_p1);
    DDX_Text(dx, IDC_PLAN_PPM, m_ppm);
}

bool CPlanDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowStatus("Type a target for P0, P1 or both, then press Find.");
    return true;
}

// The base OnOK is left out on purpose of this override: it would close the dialog, while Enter is
// meant to search.
void CPlanDlg::OnOK() {
    OnFind();
}

// Checks the boxes from top to bottom and stops at the first problem, so the status line shows one
// message at a time. A result always has an input frequency and at least one output target.
std::optional<DividerTargets> CPlanDlg::TakeTargets(QString& problem) {
    DividerTargets t;
    t.revisionOne = m_revisionOne != 0;
    const std::optional<DecimalMhz> fin = ParseDecimalMhz(m_fin.trimmed().toStdString());
    if (!fin) {
        problem = "Frequency IN: type the input frequency in MHz, such as 25 or 12.5.";
        return std::nullopt;
    }
    t.fin = *fin;
    // The || stops after a bad P0, so its message is not overwritten by one about P1.
    if (!TakeFrequency(m_p0, "P0 target", t.p0, problem) ||
        !TakeFrequency(m_p1, "P1 target", t.p1, problem)) {
        return std::nullopt;
    }
    if (!t.p0 && !t.p1) {
        problem = "Type a target for P0, P1 or both.";
        return std::nullopt;
    }
    const QString ppm = m_ppm.trimmed();
    // Starts as true because an empty box skips the conversion and stands for 0. Text such as
    // "1.5" or a number too large for the type turns it false.
    bool ok = true;
    const qulonglong value = ppm.isEmpty() ? 0 : ppm.toULongLong(&ok);
    if (!ok || value > kMaxPpm) {
        problem = "Tolerance: type a whole number of ppm up to 1000000, 0 for exact.";
        return std::nullopt;
    }
    // The limit check above makes this narrowing lossless.
    t.ppm = static_cast<std::uint32_t>(value);
    return t;
}

void CPlanDlg::OnFind() {
    UpdateData(true);
    // The old list and plan go before the new input is checked, so after a typing mistake no
    // setting from an earlier search is left to apply.
    m_settings.ResetContent();
    m_plan = {};
    m_apply.EnableWindow(false);
    QString problem;
    const std::optional<DividerTargets> targets = TakeTargets(problem);
    if (!targets) {
        ShowStatus(problem);
        return;
    }
    // Kept as a member because Apply must use the targets the plan was made for, even when the
    // boxes were edited since. Summary reads it too, so it is set before that call.
    m_targets = *targets;
    m_plan = PlanDividers(m_targets);
    // Entries are added in plan order; OnApply relies on this when it uses the selected position
    // as an index.
    for (const DividerSetting& s : m_plan.settings) {
        m_settings.AddString(Describe(s, m_targets));
    }
    ShowStatus(Summary(m_plan));
    if (!m_plan.settings.empty()) {
        m_settings.SetCurSel(0);
    }
}

// Words one of three results: the targets are met, no setting can lock at all, or only settings
// outside the tolerance were found.
QString CPlanDlg::Summary(const DividerPlan& plan) const {
    const DividerTargets& t = m_targets;
    if (plan.met) {
        const std::size_t n = plan.settings.size();
        return QString("%1 %2 the targets within %3 ppm, best first: the smallest error, then the "
                       "VCO farthest inside its range.")
            .arg(n)
            .arg(n == 1 ? "setting meets" : "settings meet")
            .arg(t.ppm);
    }
    if (plan.settings.empty()) {
        // Why none can lock: where the VCO can be at this input frequency at all.
        const VcoRange all = AllVcoRanges();
        // The two extremes pair the last N with the first M, and the first N with the last M,
        // which holds as long as both tables ascend. By the formula in the message, 25 MHz with N
        // / M = 40 puts the VCO at 2 x 25 x 40 = 2000 MHz.
        const double highest = VcoMhz(
            t.fin.value(), g_dividerNTable[std::size(g_dividerNTable) - 1], g_dividerMTable[0]);
        const double lowest = VcoMhz(t.fin.value(), g_dividerNTable[0],
                                     g_dividerMTable[std::size(g_dividerMTable) - 1]);
        QString where;
        if (highest < all.lowMhz) {
            where = "reaches at most " + Mhz(highest, 3) + " MHz";
        } else if (lowest > all.highMhz) {
            where = "is at least " + Mhz(lowest, 3) + " MHz";
        } else {
            where = "falls between the ranges for every divider setting";
        }
        // Both strings go into one arg() call, which replaces %1 and %2 in a single pass.
        return QString("No divider setting can lock at Frequency IN %1 MHz: the VCO "
                       "(2 x Fin x N / M) %2, and the inductors' ranges span %3\u2013%4 MHz.")
            .arg(Decimal(t.fin), where)
            .arg(all.lowMhz)
            .arg(all.highMhz);
    }
    // The tolerance box takes whole numbers only, so the need is rounded up: 12.3 ppm becomes 13,
    // which the first entry then meets. The list is not empty here, as that case has returned
    // above.
    const double needed = std::ceil(plan.settings.front().worstPpm);
    QString text =
        QString("No setting meets the targets within %1 ppm; the nearest follow").arg(t.ppm);
    // A larger figure would be refused by TakeTargets, so it is not suggested.
    if (needed <= kMaxPpm) {
        text += QString(" (a tolerance of %1 ppm takes the first)")
                    .arg(static_cast<qulonglong>(needed));
    }
    return text + ".";
}

// Builds two lines of text: dividers and outputs, then PLL, VCO and inductor. An output without a
// target is left out of both the dividers and the frequencies.
QString CPlanDlg::Describe(const DividerSetting& s, const DividerTargets& t) {
    QString dividers = QString("M=%1 N=%2").arg(s.m).arg(s.n);
    QString outputs;
    if (t.p0) {
        dividers += QString(" P0=%1").arg(s.p0);
        outputs += QString("   P0 %1 MHz (%2 ppm)").arg(Mhz(s.outP0, 6), Ppm(s.errorP0));
    }
    if (t.p1) {
        dividers += QString(" P1=%1").arg(s.p1);
        outputs += QString("   P1 %1 MHz (%2 ppm)").arg(Mhz(s.outP1, 6), Ppm(s.errorP1));
    }
    QString inductor;
    if (s.inductors.empty()) {
        // The margin is negative when the VCO lies outside the ranges, so its sign is turned to
        // show a distance: -12.5 reads as 12.500 MHz outside.
        inductor = QString("no inductor holds it (%1 MHz outside the nearest range)")
                       .arg(Mhz(-s.marginMhz, 3));
    } else {
        const std::string_view name = InductorName(s.inductors.front(), t.revisionOne);
        // The name is a string_view, which need not end in a null character, so its length is
        // passed along.
        inductor = QString("%1 holds it, %2 MHz inside its range")
                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                            Mhz(s.marginMhz, 3));
    }
    return dividers + outputs + "\n" +
           QString("PLL %1 MHz   VCO %2 MHz   ").arg(Mhz(s.pllMhz, 3), Mhz(s.vcoMhz, 3)) + inductor;
}

// The fields the apply wrote, as set() takes them: the same read, write and read back.
std::string CPlanDlg::SetStatement(const DividerSetting& s, const DividerApplied& applied) const {
    // The statement lists only what this apply touched: M and N in every case, an output's fields
    // only if it had a target, and the inductor only if one was written.
    std::vector<std::pair<const Field*, unsigned>> values = {{&fields::DividerM, s.codeM},
                                                             {&fields::DividerN, s.codeN}};
    if (m_targets.p0) {
        // A targeted output is also enabled and taken off the PLL bypass, so its divider takes
        // effect.
        values.insert(values.end(), {{&fields::DividerP0, s.codeP0},
                                     {&fields::P0PostDividerEnable, 1},
                                     {&fields::P0BypassPll, 0}});
    }
    if (m_targets.p1) {
        values.insert(values.end(), {{&fields::DividerP1, s.codeP1},
                                     {&fields::P1PostDividerEnable, 1},
                                     {&fields::P1BypassPll, 0}});
    }
    if (applied.inductorWritten) {
        values.push_back({&fields::Inductor, *applied.inductorWritten});
    }
    std::string dict;
    for (const auto& [field, value] : values) {
        dict +=
            (dict.empty() ? "" : ", ") + pyliteral::Str(field->name) + ": " + std::to_string(value);
    }
    return "board.set({" + dict + "})";
}

void CPlanDlg::OnSelectionChanged() {
    m_apply.EnableWindow(m_settings.GetCurSel() != LB_ERR);
}

void CPlanDlg::OnApply() {
    const int sel = m_settings.GetCurSel();
    // Covers a call with no selection, and keeps the index inside the plan.
    if (sel == LB_ERR || static_cast<std::size_t>(sel) >= m_plan.settings.size()) {
        return;
    }
    const DividerSetting& chosen = m_plan.settings[static_cast<std::size_t>(sel)];
    const DividerApplied applied = ApplyDividerSetting(chosen, m_targets);
    // An apply that stopped at its read leaves no statement in the recording; the other outcomes
    // are recorded, even when the error message follows.
    if (applied.result.outcome != ApplyOutcome::ReadFailed) {
        ProgramRecorder().Record("Plan Dividers dialog: Apply", {SetStatement(chosen, applied)});
    }
    // On failure the dialog stays open with its list, and m_applied keeps its earlier value.
    if (applied.result.outcome != ApplyOutcome::Applied) {
        AfxMessageBox(kWriteSettingsError, MB_OK);
        return;
    }
    m_applied = chosen;
    EndDialog(IDOK);
}

void CPlanDlg::ShowStatus(const QString& text) {
    GetDlgItem(IDC_PLAN_STATUS)->SetWindowText(text);
}
