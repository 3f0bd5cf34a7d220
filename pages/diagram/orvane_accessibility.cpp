// SPDX-License-Identifier: MIT
// What the block-diagram page's lamps, switch pictures and value boxes stand for, for assistive
// tools: the page's own words, as the figure and the labels beside the controls show them.
#include <QString>

#include "framework/accessibility.h"
#include "pages/diagram/orvane_page.h"
#include "resources/orvane_template.h"

void COrvane::DescribeForAssistiveTools() {
    for (std::size_t i = 0; i < m_outputLeds.size(); ++i) {
        m_outputLeds[i]->SetMeaning(QStringLiteral("Output %1").arg(i), "enabled", "disabled");
    }
    m_usbErrorLed.SetMeaning("USB communication error", "error", "no error");
    m_i2cErrorLed.SetMeaning("I2C communication error", "error", "no error");
    m_pllLockLed.SetMeaning("PLL lock", "locked", "not locked");

    DescribeSupplyLamps(false);
    // Each switch is a pair of pictures of which one is shown.
    const struct {
        CStatic& on;
        CStatic& off;
        const char* name;
    } switches[] = {{m_powerOn, m_powerOff, "1.8 V power on board"}, {m_i2cOn, m_i2cOff, "I2C"}};
    for (const auto& board : switches) {
        DescribeControl(board.on, {AccessibleRole::Toggle, board.name, {}, true});
        DescribeControl(board.off, {AccessibleRole::Toggle, board.name, {}, false});
    }

    // The tick rewrites these; what is typed into them does not last.
    for (int id : {IDC_FREQ_OUT10, IDC_FREQ_OUT_P1, IDC_FREQ_OUT_P0}) {
        DescribeControl(*GetDlgItem(id), {AccessibleRole::ReadOnlyText, {}, {}, false});
    }
}

void COrvane::DescribeSupplyLamps(bool known) {
    // Each supply lamp is a pair of pictures of which one is shown; before the first refresh
    // both are on the screen and neither tells a state.
    const struct {
        CStatic& lit;
        CStatic& dark;
        const char* supply;
    } lamps[] = {{m_vdd1Lit, m_vdd1Dark, "VDD1"},
                 {m_vdd2Lit, m_vdd2Dark, "VDD2"},
                 {m_avddLit, m_avddDark, "AVDD"}};
    for (const auto& lamp : lamps) {
        const QString supply = QString::fromUtf8(lamp.supply);
        if (!known) {
            DescribeControl(
                lamp.lit, {AccessibleRole::Indicator, supply, "not read yet", false, false, true});
            DescribeControl(lamp.dark,
                            {AccessibleRole::Indicator, supply, "not read yet", false, false});
            continue;
        }
        DescribeControl(lamp.lit,
                        {AccessibleRole::Indicator, supply + ": on", "bright green lamp", true});
        DescribeControl(lamp.dark,
                        {AccessibleRole::Indicator, supply + ": off", "dark green lamp", false});
    }
}
