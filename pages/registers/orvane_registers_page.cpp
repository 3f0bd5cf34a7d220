// SPDX-License-Identifier: MIT
#include "pages/registers/orvane_registers_page.h"

#include "pages/registers/config_slots.h"
#include "resources/orvane_registers_ids.h"
#include "resources/orvane_registers_template.h"

const std::array<COrvaneRegisters::FieldControl, COrvaneRegisters::kFieldCount>&
COrvaneRegisters::Controls() {
    namespace f = fields;
    static const std::array<FieldControl, kFieldCount> table{{
        {IDC_REG_P0_BYPASS_PLL, false, &f::P0BypassPll, true},
        {IDC_REG_P1_BYPASS_PLL, false, &f::P1BypassPll, true},
        {IDC_REG_CHIP_ENABLE, false, &f::ChipEnable, true},
        {IDC_REG_DIVIDER_M, false, &f::DividerM, true},
        {IDC_REG_DIVIDER_N, false, &f::DividerN, true},
        {IDC_REG_DIVIDER_P0, false, &f::DividerP0, true},
        {IDC_REG_INDUCTOR, false, &f::Inductor, true},
        {IDC_REG_DIVIDER_P1, false, &f::DividerP1, true},
        {IDC_REG_P0_POST_DIVIDER_ENABLE, false, &f::P0PostDividerEnable, true},
        {IDC_REG_P1_POST_DIVIDER_ENABLE, false, &f::P1PostDividerEnable, true},
        {IDC_REG_PHASE_SELECT_ENABLE, false, &f::PhaseSelectEnable, true},
        {IDC_REG_PHASE_SELECT_P0, false, &f::PhaseSelectP0, true},
        {IDC_REG_PHASE_SELECT_P1, false, &f::PhaseSelectP1, true},
        {IDC_REG_PLL_BW_SELECT, false, &f::PllBwSelect, true},
        {IDC_REG_PLL_ENABLE, false, &f::PllEnable, true},
        {IDC_REG_OUTPUT0, true, &f::Output0, true},
        {IDC_REG_OUTPUT1, true, &f::Output1, true},
        {IDC_REG_OUTPUT10, true, &f::Output10, true},
        {IDC_REG_OUTPUT2, true, &f::Output2, true},
        {IDC_REG_OUTPUT3, true, &f::Output3, true},
        {IDC_REG_OUTPUT4, true, &f::Output4, true},
        {IDC_REG_OUTPUT5, true, &f::Output5, true},
        {IDC_REG_OUTPUT6, true, &f::Output6, true},
        {IDC_REG_OUTPUT7, true, &f::Output7, true},
        {IDC_REG_OUTPUT8, true, &f::Output8, true},
        {IDC_REG_OUTPUT9, true, &f::Output9, true},
        {IDC_REG_PLL_LOCK, false, &f::PllLock, false},
        {IDC_REG_REVISION, false, &f::Revision, false},
        {IDC_REG_MODE, false, &f::Mode, false},
    }};
    return table;
}

COrvaneRegisters::COrvaneRegisters()
    : CPropertyPage(OrvaneRegistersTemplate(), "COrvaneRegisters") {}

void COrvaneRegisters::MapMessages() {
    OnClicked(IDC_READ_ORVANE_SETTINGS, &COrvaneRegisters::OnReadSettings);
    OnClicked(IDC_WRITE_ORVANE_SETTINGS, &COrvaneRegisters::OnWriteSettings);
    OnClicked(IDC_SAVE_CFG1, &COrvaneRegisters::OnSaveCfg1);
    OnClicked(IDC_SAVE_CFG2, &COrvaneRegisters::OnSaveCfg2);
    OnClicked(IDC_LOAD_CFG1, &COrvaneRegisters::OnLoadCfg1);
    OnClicked(IDC_LOAD_CFG2, &COrvaneRegisters::OnLoadCfg2);
}

void COrvaneRegisters::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    const auto& controls = Controls();
    for (int i = 0; i < kFieldCount; ++i) {
        if (controls[i].check) {
            DDX_Check(dx, controls[i].id, m_values[i]);
        } else {
            DDX_Text(dx, controls[i].id, m_values[i]);
        }
    }
}

bool COrvaneRegisters::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    OnSetActive();
    return true;
}

bool COrvaneRegisters::OnSetActive() {
    const auto& controls = Controls();
    for (int i = 0; i < kFieldCount; ++i) {
        m_values[i] = static_cast<int>(Decode(*controls[i].field));
    }
    UpdateData(false);
    return true;
}

bool COrvaneRegisters::Write() {
    // A stopped exchange leaves a mixture of new and old values; none of it may reach the chip.
    if (!UpdateData(true)) {
        return false;
    }
    const auto& controls = Controls();
    for (int i = 0; i < kFieldCount; ++i) {
        if (controls[i].writtenBack) {
            Encode(*controls[i].field, static_cast<unsigned>(m_values[i]));
        }
    }
    WriteRegisterImage();
    return true;
}

void COrvaneRegisters::Store(const SlotPlace& slot) {
    if (!Write()) {
        return;
    }
    StoreConfigSlot(slot);
}

void COrvaneRegisters::Load(const SlotPlace& slot) {
    const bool loaded = LoadConfigSlot(slot);
    OnSetActive();
    if (loaded) {
        WriteRegisterImage();
    }
}

void COrvaneRegisters::OnReadSettings() {
    ReadRegisterImage();
    OnSetActive();
}

void COrvaneRegisters::OnWriteSettings() {
    Write();
}

void COrvaneRegisters::OnSaveCfg1() {
    Store(kSlotCfg1);
}

void COrvaneRegisters::OnSaveCfg2() {
    Store(kSlotCfg2);
}

void COrvaneRegisters::OnLoadCfg1() {
    Load(kSlotCfg1);
}

void COrvaneRegisters::OnLoadCfg2() {
    Load(kSlotCfg2);
}
