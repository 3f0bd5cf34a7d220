// SPDX-License-Identifier: MIT
#include "pages/diagram/orvane_page.h"

#include "dialogs/write_error.h"
#include "framework/accessibility.h"
#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/board_power.h"
#include "ops/diagram_texts.h"
#include "ops/recording.h"
#include "resources/orvane_template.h"

#include <QFile>
#include <optional>
#include <string>

namespace {

// Keeps a block diagram of a chip live: a timer polls the board every 1000 ms and the answer
// becomes captions, texts and lamps. OnInitDialog sets up the controls and starts the timer last;
// from then on OnTimer hands a successful poll to RefreshDisplays, or lights an error lamp when
// the chip or the link is silent. Bound members reach the screen only through UpdateData(false),
// while button captions, lamps and switch pictures are set directly. Clicks on the switch pictures
// act on the board at once and give the recorder a matching Python statement. The dialog handlers
// share m_polling with the tick to hold it off.
constexpr int kRefreshTimer = 1;
constexpr int kRefreshPeriodMs = 1000;

// Outputs 0..10.
constexpr std::array<int, 11> g_outputLedIds = {
    IDC_OUTPUT0_LED, IDC_OUTPUT1_LED, IDC_OUTPUT2_LED,  IDC_OUTPUT3_LED,
    IDC_OUTPUT4_LED, IDC_OUTPUT5_LED, IDC_OUTPUT6_LED,  IDC_OUTPUT7_LED,
    IDC_OUTPUT8_LED, IDC_OUTPUT9_LED, IDC_OUTPUT10_LED,
};

} // namespace

COrvane::COrvane() : CPropertyPage(OrvaneTemplate(), "COrvane") {}

COrvane::~COrvane() {
    // The recording may outlive the page; a later failure is then the next page's to show.
    ProgramRecorder().SetFailureHandler({});
}

// A handler is named for the state the click brings about, a picture's id for the state it shows:
// IDC_POWER_OFF leads to OnTurnPowerOn, and IDC_I2C_ON to OnOpenI2cSwitch. Pairing them by like
// names would make a click set the state that is already there.
void COrvane::MapMessages() {
    OnClicked(IDC_I2C_OFF, &COrvane::OnCloseI2cSwitch);
    OnClicked(IDC_I2C_ON, &COrvane::OnOpenI2cSwitch);
    OnClicked(IDC_POWER_OFF, &COrvane::OnTurnPowerOn);
    OnClicked(IDC_POWER_ON, &COrvane::OnTurnPowerOff);
    OnClicked(IDC_FORCE_PLL_LOCK, &COrvane::OnForcePllLock);
    OnClicked(IDC_DIVIDER_M, &COrvane::OnDividerM);
    OnClicked(IDC_DIVIDER_N, &COrvane::OnDividerN);
    OnClicked(IDC_DIVIDER_P0, &COrvane::OnDividerP0);
    OnClicked(IDC_DIVIDER_P1, &COrvane::OnDividerP1);
    OnClicked(IDC_PLL_SETTINGS, &COrvane::OnPllSettings);
    OnClicked(IDC_PLAN, &COrvane::OnPlan);
    OnClicked(IDC_RECORD, &COrvane::OnRecord);
}

// Serves both directions: UpdateData(true) fills these members from the controls and
// UpdateData(false) writes all of them back. A handler that changes one member therefore also
// rewrites the other bound controls, the input frequency and the check box among them.
void COrvane::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    BindControls(dx);
    DDX_Text(dx, IDC_FREQ_IN, m_freqIn);
    DDX_Text(dx, IDC_FREQ_OUT_P0, m_freqOutP0);
    DDX_Text(dx, IDC_FREQ_OUT_P1, m_freqOutP1);
    DDX_Text(dx, IDC_FREQ_OUT10, m_freqOut10);
    DDX_Text(dx, IDC_INDUCTOR_TEXT, m_inductorText);
    DDX_Text(dx, IDC_CHIP_PART_TEXT, m_chipPartText);
    DDX_Check(dx, IDC_FORCE_PLL_LOCK, m_forcePllLock);
    DDX_Text(dx, IDC_LOOP_FILTER_TEXT, m_loopFilterText);
}

// Runs within each exchange, ahead of the texts. The output lamps must keep matching numbers,
// because OnInitDialog pairs the same members with g_outputLedIds by position; a swapped line here
// would bind a lamp to another output's place in the figure.
void COrvane::BindControls(CDataExchange* dx) {
    DDX_Control(dx, IDC_I2C_OFF, m_i2cOff);
    DDX_Control(dx, IDC_I2C_ON, m_i2cOn);
    DDX_Control(dx, IDC_POWER_ON, m_powerOn);
    DDX_Control(dx, IDC_POWER_OFF, m_powerOff);
    DDX_Control(dx, IDC_VDD2_LIT, m_vdd2Lit);
    DDX_Control(dx, IDC_VDD2_DARK, m_vdd2Dark);
    DDX_Control(dx, IDC_AVDD_DARK, m_avddDark);
    DDX_Control(dx, IDC_AVDD_LIT, m_avddLit);
    DDX_Control(dx, IDC_VDD1_LIT, m_vdd1Lit);
    DDX_Control(dx, IDC_VDD1_DARK, m_vdd1Dark);
    DDX_Control(dx, IDC_PLL_SETTINGS, m_pllSettings);
    DDX_Control(dx, IDC_DIVIDER_P1, m_dividerP1);
    DDX_Control(dx, IDC_DIVIDER_P0, m_dividerP0);
    DDX_Control(dx, IDC_DIVIDER_N, m_dividerN);
    DDX_Control(dx, IDC_DIVIDER_M, m_dividerM);
    DDX_Control(dx, IDC_PLL_LOCK_LED, m_pllLockLed);
    DDX_Control(dx, IDC_OUTPUT0_LED, m_output0Led);
    DDX_Control(dx, IDC_OUTPUT1_LED, m_output1Led);
    DDX_Control(dx, IDC_OUTPUT2_LED, m_output2Led);
    DDX_Control(dx, IDC_OUTPUT3_LED, m_output3Led);
    DDX_Control(dx, IDC_OUTPUT4_LED, m_output4Led);
    DDX_Control(dx, IDC_OUTPUT5_LED, m_output5Led);
    DDX_Control(dx, IDC_OUTPUT6_LED, m_output6Led);
    DDX_Control(dx, IDC_OUTPUT7_LED, m_output7Led);
    DDX_Control(dx, IDC_OUTPUT8_LED, m_output8Led);
    DDX_Control(dx, IDC_OUTPUT9_LED, m_output9Led);
    DDX_Control(dx, IDC_OUTPUT10_LED, m_output10Led);
    DDX_Control(dx, IDC_USB_ERROR_LED, m_usbErrorLed);
    DDX_Control(dx, IDC_I2C_ERROR_LED, m_i2cErrorLed);
}

bool COrvane::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_powerOn.ShowWindow(SW_HIDE);
    m_i2cOn.ShowWindow(SW_HIDE);

    // A port that cannot be read shows both switches off.
    const PortStatus status = ReadPortStatus();
    if (status.i2cSwitchClosed()) {
        ShowPair(m_i2cOn, m_i2cOff);
    } else {
        ShowPair(m_i2cOff, m_i2cOn);
    }
    if (status.powerOn()) {
        ShowPair(m_powerOn, m_powerOff);
    } else {
        ShowPair(m_powerOff, m_powerOn);
    }

    // The data exchange bound each of these to the control of the same entry of g_outputLedIds.
    m_outputLeds = {&m_output0Led, &m_output1Led, &m_output2Led, &m_output3Led,
                    &m_output4Led, &m_output5Led, &m_output6Led, &m_output7Led,
                    &m_output8Led, &m_output9Led, &m_output10Led};
    // The index is the output number throughout: entry 10 is bound to IDC_OUTPUT10_LED, carries
    // the text "10" and is later lit from outputEnabled[10].
    for (std::size_t i = 0; i < m_outputLeds.size(); ++i) {
        m_outputLeds[i]->Configure(GetDlgItem(g_outputLedIds[i]), LED_GREEN, LED_ROUND);
        m_outputLeds[i]->m_text = QString::number(i);
    }
    m_usbErrorLed.Configure(GetDlgItem(IDC_USB_ERROR_LED), LED_RED, LED_ROUND);
    m_i2cErrorLed.Configure(GetDlgItem(IDC_I2C_ERROR_LED), LED_RED, LED_ROUND);
    m_pllLockLed.Configure(GetDlgItem(IDC_PLL_LOCK_LED), LED_GREEN, LED_ROUND);
    DescribeForAssistiveTools();

    // The handler captures this page, which is why the destructor replaces it with an empty one.
    // The caption is brought up to date first, so that the button already shows the recorder's
    // state while the message box is open.
    ProgramRecorder().SetFailureHandler([this](const std::string& message) {
        ShowRecording();
        AfxMessageBox(QString::fromLocal8Bit(message), MB_OK);
    });
    ShowRecording();

    // Started after the setup above, since a tick goes through the pointers in m_outputLeds, which
    // are null until this method fills them.
    SetTimer(kRefreshTimer, kRefreshPeriodMs);
    GetDlgItem(IDC_LOOP_FILTER_TEXT)->SetWindowText(QString());
    return true;
}

void COrvane::OnTimer(int /*id*/) {
    // The timer is not stopped for a dialog; its ticks are dropped here instead. A dialog clears
    // m_polling for its modal run, and an open EEPROM window keeps the poll off the bus while the
    // library is addressed to the EEPROM. A dropped tick is not made up for, the next one simply
    // polls again.
    if (!m_polling || EepromWindow::IsOpen()) {
        return;
    }
    // Takes in the typed input frequency and the check box before anything else, because every
    // outcome below ends in UpdateData(false), which would otherwise put the older values back
    // over what the user has just entered.
    UpdateData(true);
    // The blanking is passed in as a callback, so the poll decides whether and when the old values
    // leave the screen. What it changes in the bound members shows at the UpdateData(false) of the
    // outcome taken below.
    const TickResult tick = PollBoard(Sleep, [this] { BlankDisplays(); });
    switch (tick.outcome) {
    case TickOutcome::ChipSilent:
        m_i2cErrorLed.TurnOn();
        m_usbErrorLed.TurnOff();
        ShowNoBoardHint(false);
        UpdateData(false);
        return;
    case TickOutcome::LinkLost: {
        // Told once, when the link goes; the reopen is tried again every tick.
        const bool lost = !m_usbErrorLed.IsOn();
        // The lamp itself remembers the outage, so its state is read into `lost` before this line
        // lights it. The hint is set before the announcement, which reads the hint's text back
        // from the control.
        m_usbErrorLed.TurnOn();
        ShowNoBoardHint(true, tick.inUse);
        if (lost)
            Announce(*this, QString(kBoardLostNews) + " " +
                                GetDlgItem(IDC_NO_BOARD_HINT)->GetWindowText());
        UpdateData(false);
        return;
    }
    case TickOutcome::Refreshed:
        break;
    }
    if (tick.imageRead) {
        m_i2cErrorLed.TurnOff();
    } else {
        m_i2cErrorLed.TurnOn();
    }
    // The bridge answered: a USB lamp that shows no error now says so for a fact (it stays as
    // it is; one that is lit goes off only with a reopen, below).
    if (!m_usbErrorLed.IsOn())
        m_usbErrorLed.TurnOff();
    // This comes after the check above, which leaves a lit USB lamp alone: only a reopened link
    // clears the error and takes the hint away.
    if (tick.reconnected) {
        m_usbErrorLed.TurnOff();
        ShowNoBoardHint(false);
        Announce(*this, kBoardBackNews);
        // The power-up sequence has just switched the board's power and its I2C switch on.
        ShowPair(m_powerOn, m_powerOff);
        ShowPair(m_i2cOn, m_i2cOff);
    }
    RefreshDisplays(tick.port);
}

void COrvane::ShowNoBoardHint(bool show, bool inUse) {
    CWnd* hint = GetDlgItem(IDC_NO_BOARD_HINT);
    // The template's wording is fetched on the first call, whether it shows or hides the hint,
    // because the texts set below overwrite it in the control. A board held by another program
    // takes precedence over a chosen path that does not answer.
    if (m_noBoardHint.isNull())
        m_noBoardHint = hint->GetWindowText();
    if (show) {
        const std::string chosen = ChosenDevicePath();
        if (inUse)
            hint->SetWindowText(kBoardInUseHint);
        else if (!chosen.empty())
            hint->SetWindowText(QString(kChosenBoardHint).arg(QString::fromLocal8Bit(chosen)));
        else
            hint->SetWindowText(m_noBoardHint);
    }
    hint->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

bool COrvane::OnApply() {
    // The page's settings go to the chip as they are made; OK and Enter leave the sheet open.
    return false;
}

void COrvane::OnOK() {}

// Captions and lamps change at once, while the cleared strings wait for the caller's
// UpdateData(false). The input frequency and Force PLL Lock are left out because they are the
// user's entries, not readings.
void COrvane::BlankDisplays() {
    m_chipPartText = "   ";
    m_dividerM.SetWindowText("Divider M");
    m_dividerN.SetWindowText("Divider N");
    m_dividerP1.SetWindowText("Divider P1");
    m_dividerP0.SetWindowText("Divider P0");
    m_freqOutP0.clear();
    m_freqOutP1.clear();
    m_freqOut10.clear();
    m_inductorText.clear();
    ShowVcoWarning(QString());
    ShowLamps(false, false, false);
    for (CLed* led : m_outputLeds) {
        led->TurnOff();
    }
    m_pllLockLed.TurnOff();
}

void COrvane::RefreshDisplays(const PortStatus& status) {
    // Computed from RegisterImage and the typed frequency without any bus access here, so the
    // texts are as recent as the image the poll left.
    const DiagramTexts plan = ComputeDiagramTexts(RegisterImage, m_freqIn.toLatin1().toStdString());
    // The PLL settings and planner dialogs are given this value when they open, so they work with
    // the revision of the last refresh.
    g_revisionOne = plan.revisionOne ? 1 : 0;
    m_dividerM.SetWindowText(QString::fromStdString(plan.captionM));
    m_dividerN.SetWindowText(QString::fromStdString(plan.captionN));
    m_dividerP1.SetWindowText(QString::fromStdString(plan.captionP1));
    m_dividerP0.SetWindowText(QString::fromStdString(plan.captionP0));
    ShowStatus(status);
    m_freqOut10 = QString::fromStdString(plan.out10);
    m_freqOutP0 = QString::fromStdString(plan.outP0);
    m_freqOutP1 = QString::fromStdString(plan.outP1);
    m_inductorText = QString::fromStdString(plan.inductor);
    for (std::size_t i = 0; i < m_outputLeds.size(); ++i) {
        if (plan.outputEnabled[i]) {
            m_outputLeds[i]->TurnOn();
        } else {
            m_outputLeds[i]->TurnOff();
        }
    }
    m_loopFilterText = QString::fromStdString(plan.loopFilter);
    ShowVcoWarning(QString::fromStdString(plan.vcoWarning));
    // Stays last: the strings assigned above are only members until this one transfer shows them
    // together.
    UpdateData(false);
}

void COrvane::ShowVcoWarning(const QString& text) {
    // Compared with the text last shown, so a warning that stays for ten ticks is announced once.
    // An empty text resets the memory, and the same warning is announced again when it returns.
    if (!text.isEmpty() && text != m_vcoWarning)
        Announce(*this, text);
    m_vcoWarning = text;
    CWnd* line = GetDlgItem(IDC_VCO_WARNING);
    line->SetWindowText(text);
    line->ShowWindow(text.isEmpty() ? SW_HIDE : SW_SHOW);
}

void COrvane::OnRecord() {
    ScriptRecorder& recorder = ProgramRecorder();
    if (recorder.active()) {
        recorder.Stop();
        ShowRecording();
        return;
    }
    const std::optional<QString> path =
        PromptOpenFile({QStringLiteral("recording.py"), QStringLiteral("py"),
                        QStringLiteral("Python scripts (*.py)|*.py|All files (*)|*||"),
                        OFN_SAVE | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY});
    // No path means the prompt was cancelled; the recorder and the caption stay as they were.
    if (!path) {
        return;
    }
    std::string why;
    // The path is handed over in the encoding the file system uses, and the reason for a failure
    // comes back in the local 8-bit encoding. After a failure the caption is still taken from the
    // recorder's state below.
    if (!recorder.Start(QFile::encodeName(*path).toStdString(), why)) {
        AfxMessageBox(
            QStringLiteral("Cannot record to %1: %2").arg(*path, QString::fromLocal8Bit(why)),
            MB_OK);
    }
    ShowRecording();
}

void COrvane::ShowRecording() {
    GetDlgItem(IDC_RECORD)
        ->SetWindowText(
            QString::fromUtf8(ProgramRecorder().active() ? kStopRecordingCaption : kRecordCaption));
}

void COrvane::ShowStatus(const PortStatus& status) {
    // A status port that does not answer shows the lamps dark and the lock LED off.
    if (status.pllLocked()) {
        m_pllLockLed.TurnOn();
    } else {
        // Only the change from lit to unlit is news, so the lamp is asked before it is turned off.
        // BlankDisplays turns it off directly, so a board that goes silent is not also reported as
        // a lost lock.
        if (m_pllLockLed.IsOn())
            Announce(*this, kLockLostNews);
        m_pllLockLed.TurnOff();
    }
    ShowLamps(status.vdd1Lit(), status.vdd2Lit(), status.avddLit());
}

void COrvane::ShowLamps(bool vdd1, bool vdd2, bool avdd) {
    if (vdd1) {
        ShowPair(m_vdd1Lit, m_vdd1Dark);
    } else {
        ShowPair(m_vdd1Dark, m_vdd1Lit);
    }
    if (vdd2) {
        ShowPair(m_vdd2Lit, m_vdd2Dark);
    } else {
        ShowPair(m_vdd2Dark, m_vdd2Lit);
    }
    if (avdd) {
        ShowPair(m_avddLit, m_avddDark);
    } else {
        ShowPair(m_avddDark, m_avddLit);
    }
    // Replaces the "not read yet" description that OnInitDialog gave the supply lamps.
    DescribeSupplyLamps(true);
}

void COrvane::ShowPair(CStatic& shown, CStatic& hidden) {
    shown.ShowWindow(SW_SHOW);
    hidden.ShowWindow(SW_HIDE);
}

void COrvane::OnCloseI2cSwitch() {
    ShowPair(m_i2cOn, m_i2cOff);
    SwitchI2cOn();
    ProgramRecorder().Record("Orvane page: I2C switch on", {"board.i2c_switch(True)"});
}

void COrvane::OnOpenI2cSwitch() {
    ShowPair(m_i2cOff, m_i2cOn);
    SwitchI2cOff();
    ProgramRecorder().Record("Orvane page: I2C switch off", {"board.i2c_switch(False)"});
}

void COrvane::OnTurnPowerOn() {
    ShowPair(m_powerOn, m_powerOff);
    // Seen moved before the waits of the power-up.
    RedrawWindow();
    const PowerOnResult power = SwitchPowerOn(Sleep);
    ProgramRecorder().Record("Orvane page: 1.8 V power on (power-up sequence, then the registers)",
                             {"board.power(True)"});
    ShowPair(m_i2cOn, m_i2cOff);
    // Without an image there is no part name to show, so the text on the page is left as it is.
    if (!power.imageRead) {
        return;
    }
    m_chipPartText = QString::fromStdString(power.chipPart);
    UpdateData(false);
}

void COrvane::OnTurnPowerOff() {
    ShowPair(m_powerOff, m_powerOn);
    SwitchPowerOff();
    ProgramRecorder().Record("Orvane page: 1.8 V power off", {"board.power(False)"});
}

void COrvane::OnForcePllLock() {
    // Brings the state of the box after the click into m_forcePllLock, which otherwise still holds
    // the value of the last exchange.
    UpdateData(true);
    const bool written = SetForcePllLock(m_forcePllLock != 0);
    // The bit goes out in the image of the page's last refresh: the image, not the bit, is
    // what a script must write to send the same.
    ProgramRecorder().Record(m_forcePllLock != 0 ? "Orvane page: Force PLL Lock checked"
                                                 : "Orvane page: Force PLL Lock cleared",
                             {"board.write_registers(" + pyliteral::Bytes(RegisterImage) + ")"});
    if (!written) {
        AfxMessageBox(kWriteSettingsError, MB_OK);
    }
}
