// SPDX-License-Identifier: MIT
// The PLL settings dialog: PLL on/off, the phase of each post-divider and the loop bandwidth,
// with a picture of the DIP switch setting the board needs for the chosen external filter.
#pragma once

#include <span>

#include "framework/afx.h"
#include "model/register_image.h"

// The bandwidth list position chosen at the last OK (-1: none). Several positions share one code,
// so this is what tells them apart at the next opening.
extern int g_lastBandwidthIndex;

struct BandwidthEntry {
    const char* text;
    unsigned code; // PLL BW Select
    int picture;   // DIP switch picture 158..163
};

// The list for revisions other than 1, and the one for revision 1.
std::span<const BandwidthEntry> BandwidthList(bool revisionOne);

// The picture resource path of a DIP switch picture number (":/pictures/dip_158.svg").
QString DipSwitchPicture(int picture);

class CPllSettingsDlg : public CDialog {
public:
    CPllSettingsDlg(CWnd* parent, int revisionOne);

    int m_revisionOne;
    int m_enablePll = 0;
    int m_phaseSelectEnable = 0;

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

    void OnBandwidthChanged();

private:
    int InitialBandwidthPosition(unsigned code) const;
    int PictureWithoutSelection(unsigned code) const;

    CStatic m_dipSwitch;
    CComboBox m_bandwidth;
    CComboBox m_p0Phase;
    CComboBox m_p1Phase;
};
