// SPDX-License-Identifier: MIT
// The block-diagram page: the chip's block diagram with live controls over it, refreshed from
// the chip once a second.
#pragma once

#include <QString>
#include <array>

#include "framework/afx.h"
#include "ops/board_link.h"
#include "pages/diagram/led.h"

class COrvane : public CPropertyPage {
public:
    COrvane();
    ~COrvane() override;

    // The refresh tick works only while this is set; the page's dialogs clear it while they run.
    bool m_polling = true;

    // The hint's text while another program holds the board (the template's is for no board).
    static constexpr const char* kBoardInUseHint =
        "The board is in use by another program: close the other clockbench or clockbench-cli.";
    // While the board chosen with --device does not answer (%1: its path).
    // What assistive tools are told when the board goes, comes back, or loses its lock.
    static constexpr const char* kBoardLostNews = "Board lost.";
    static constexpr const char* kBoardBackNews = "Board connected.";
    static constexpr const char* kLockLostNews = "PLL lock lost.";
    static constexpr const char* kRecordCaption = "Record\u2026";
    static constexpr const char* kStopRecordingCaption = "Stop Recording";
    static constexpr const char* kChosenBoardHint =
        "No board answers at %1: clockbench-cli list shows the boards there are.";

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    bool OnApply() override;
    void OnOK() override;

    // Switch pictures: each shows one state, and a click on it sets the other (the power picture
    // shown off turns the power on).
    void OnCloseI2cSwitch(); // 1054
    void OnOpenI2cSwitch();  // 1053
    void OnTurnPowerOn();    // 1051
    void OnTurnPowerOff();   // 1052
    void OnForcePllLock();   // 1071

    // The parameter dialogs (opened with m_polling cleared around the modal run).
    void OnDividerM();    // 1013
    void OnDividerN();    // 1015
    void OnDividerP0();   // 1018
    void OnDividerP1();   // 1016
    void OnPllSettings(); // 1014
    // The divider planner, with the input frequency as typed.
    void OnPlan(); // 1076
    // Starts recording into a script the user names, or stops it.
    void OnRecord(); // 1077

private:
    void BindControls(CDataExchange* dx);
    // Names and states of the lamps, switches and value boxes (orvane_accessibility.cpp).
    void DescribeForAssistiveTools();
    void DescribeSupplyLamps(bool known);
    void BlankDisplays();
    void RefreshDisplays(const PortStatus& status);
    void ShowStatus(const PortStatus& status);
    void ShowLamps(bool vdd1, bool vdd2, bool avdd);
    static void ShowPair(CStatic& shown, CStatic& hidden);
    // Beside the red USB lamp while no board answers: what to do, which differs when the board
    // is there but another program holds it.
    void ShowNoBoardHint(bool show, bool inUse = false);
    // Under the hint while the chip's setting cannot lock; empty hides it.
    void ShowVcoWarning(const QString& text);
    // The Record button's caption for the recorder's state.
    void ShowRecording();

    QString m_noBoardHint; // the template's text of the hint
    QString m_vcoWarning;  // as last shown, so that a warning is announced as it appears

    CStatic m_i2cOff;   // 1054
    CStatic m_i2cOn;    // 1053
    CStatic m_powerOn;  // 1052
    CStatic m_powerOff; // 1051
    CStatic m_vdd2Lit;  // 1049
    CStatic m_vdd2Dark; // 1048
    CStatic m_avddDark; // 1047
    CStatic m_avddLit;  // 1046
    CStatic m_vdd1Lit;  // 1045
    CStatic m_vdd1Dark; // 1044
    CButton m_pllSettings;
    CButton m_dividerP1;
    CButton m_dividerP0;
    CButton m_dividerN;
    CButton m_dividerM;
    // The bound texts.
    QString m_freqIn;
    QString m_freqOutP0;
    QString m_freqOutP1;
    QString m_freqOut10;
    QString m_inductorText;
    QString m_chipPartText;
    int m_forcePllLock = 0;
    QString m_loopFilterText;
    CLed m_pllLockLed;
    CLed m_output0Led;
    CLed m_output1Led;
    CLed m_output2Led;
    CLed m_output3Led;
    CLed m_output4Led;
    CLed m_output5Led;
    CLed m_output6Led;
    CLed m_output7Led;
    CLed m_output8Led;
    CLed m_output9Led;
    CLed m_output10Led;
    std::array<CLed*, 11> m_outputLeds{};
    CLed m_usbErrorLed;
    CLed m_i2cErrorLed;
};
