// SPDX-License-Identifier: MIT
// The register breakdown page: every register field as a number, and the two EEPROM slots.
#pragma once

#include "framework/afx.h"
#include "model/register_image.h"

#include <array>

struct SlotPlace;

class COrvaneRegisters : public CPropertyPage {
public:
    // One control per field, in exchange order.
    struct FieldControl {
        int id;
        bool check;         // check box; else a digits-only edit
        const Field* field; // decoded from and encoded into RegisterImage
        bool writtenBack;   // false for the status fields
    };
    static constexpr int kFieldCount = 29;
    static const std::array<FieldControl, kFieldCount>& Controls();

    COrvaneRegisters();

    // Shows RegisterImage; the chip is not read.
    bool OnSetActive() override;

    // Reads a register-set file and, when it is valid and the user agrees, writes it to the chip
    // as Write does; a refused file shows why and writes nothing.
    void OfferFile(const QString& path);

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;

private:
    void OnReadSettings();
    void OnWriteSettings();
    void OnSaveCfg1();
    void OnSaveCfg2();
    void OnLoadCfg1();
    void OnLoadCfg2();
    void OnSaveToFile();
    void OnLoadFromFile();

    void WriteFile(const QString& path, bool ask);

    // False when a control failed validation: then nothing has been written.
    bool Write();
    void Store(const SlotPlace& slot);
    void Load(const SlotPlace& slot);

    std::array<int, kFieldCount> m_values{};
};
