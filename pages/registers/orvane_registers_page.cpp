// SPDX-License-Identifier: MIT
#include "pages/registers/orvane_registers_page.h"

#include "model/register_set_file.h"
#include "ops/recording.h"
#include "ops/register_ops.h"
#include "ops/register_set_origin.h"
#include "pages/registers/config_slots.h"
#include "resources/orvane_registers_ids.h"
#include "resources/orvane_registers_template.h"

// Shows a register image as one control per field and moves it between the chip, two EEPROM slots
// and files. The table built here ties each control to its field; the exchange, OnSetActive and
// Write all walk it with the index they use for m_values. RegisterImage sits in the middle:
// OnSetActive decodes it into the controls, and Write encodes the controls into it and sends it to
// the chip. Reads and loads end in OnSetActive, so the page shows the image as they left it.
// Writes, slot stores and loads are also handed to the recorder as Python statements.
const std::array<COrvaneRegisters::FieldControl, COrvaneRegisters::kFieldCount>&
COrvaneRegisters::Controls() {
    // The control of each field, in the order the field list of the operations layer gives.
    struct Control {
        int id;
        bool check;
    };
    // Matched to BreakdownFields() by position alone, so the order may not be tidied: entry 17 is
    // IDC_REG_OUTPUT10 and entry 18 is IDC_REG_OUTPUT2, because the field list runs that way. Too
    // few entries would still compile and leave controls with id 0.
    static constexpr Control kControls[kFieldCount] = {
        {IDC_REG_P0_BYPASS_PLL, false},
        {IDC_REG_P1_BYPASS_PLL, false},
        {IDC_REG_CHIP_ENABLE, false},
        {IDC_REG_DIVIDER_M, false},
        {IDC_REG_DIVIDER_N, false},
        {IDC_REG_DIVIDER_P0, false},
        {IDC_REG_INDUCTOR, false},
        {IDC_REG_DIVIDER_P1, false},
        {IDC_REG_P0_POST_DIVIDER_ENABLE, false},
        {IDC_REG_P1_POST_DIVIDER_ENABLE, false},
        {IDC_REG_PHASE_SELECT_ENABLE, false},
        {IDC_REG_PHASE_SELECT_P0, false},
        {IDC_REG_PHASE_SELECT_P1, false},
        {IDC_REG_PLL_BW_SELECT, false},
        {IDC_REG_PLL_ENABLE, false},
        {IDC_REG_OUTPUT0, true},
        {IDC_REG_OUTPUT1, true},
        {IDC_REG_OUTPUT10, true},
        {IDC_REG_OUTPUT2, true},
        {IDC_REG_OUTPUT3, true},
        {IDC_REG_OUTPUT4, true},
        {IDC_REG_OUTPUT5, true},
        {IDC_REG_OUTPUT6, true},
        {IDC_REG_OUTPUT7, true},
        {IDC_REG_OUTPUT8, true},
        {IDC_REG_OUTPUT9, true},
        {IDC_REG_PLL_LOCK, false},
        {IDC_REG_REVISION, false},
        {IDC_REG_MODE, false},
    };
    // Built on the first call and kept for the rest of the program, so the reference returned
    // stays valid and later calls cost nothing.
    static const std::array<FieldControl, kFieldCount> table = [] {
        const std::span<const Field* const> fields = BreakdownFields();
        std::array<FieldControl, kFieldCount> t{};
        for (int i = 0; i < kFieldCount; ++i) {
            // The last member becomes writtenBack: status fields are displayed like the others,
            // but Write passes over them.
            t[i] = {kControls[i].id, kControls[i].check, fields[i], !IsStatusField(*fields[i])};
        }
        return t;
    }();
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
    OnClicked(IDC_SAVE_TO_FILE, &COrvaneRegisters::OnSaveToFile);
    OnClicked(IDC_LOAD_FROM_FILE, &COrvaneRegisters::OnLoadFromFile);
}

void COrvaneRegisters::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    const auto& controls = Controls();
    // Each field travels as an int, whether it is a check box or a text. An exchange from the
    // controls can stop partway, so a caller of UpdateData(true) has to check its result, as Write
    // does.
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

// Works from the image in memory and does not read the chip. Values typed but not written are
// replaced, which makes this the common last step after reads and loads as well as the page's
// activation.
bool COrvaneRegisters::OnSetActive() {
    const auto& controls = Controls();
    for (int i = 0; i < kFieldCount; ++i) {
        m_values[i] = static_cast<int>(Decode(*controls[i].field));
    }
    UpdateData(false);
    return true;
}

namespace {

// The page's image as the page wrote it.
std::string WriteStatement() {
    // Formats the image as it stands at the call, so it has to run after the new values are in
    // RegisterImage.
    return "board.write_registers(" + pyliteral::Bytes(RegisterImage) + ")";
}

// "cfg1" for CFG1, as the module names the slots.
std::string SlotName(const SlotPlace& slot) {
    std::string name = slot.name;
    for (char& c : name) {
        // Shifts capitals only: 'C' is 67, and 67 - 65 + 97 gives 99, 'c'. The digit in "CFG1" is
        // outside the range and passes unchanged.
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

} // namespace

bool COrvaneRegisters::Write() {
    // A stopped exchange leaves a mixture of new and old values; none of it may reach the chip.
    if (!UpdateData(true)) {
        return false;
    }
    const auto& controls = Controls();
    for (int i = 0; i < kFieldCount; ++i) {
        // Status fields keep the bits the image already holds; what their controls show is not
        // encoded.
        if (controls[i].writtenBack) {
            Encode(*controls[i].field, static_cast<unsigned>(m_values[i]));
        }
    }
    WriteRegisterImage();
    return true;
}

void COrvaneRegisters::OnWriteSettings() {
    if (Write()) {
        ProgramRecorder().Record("Register Breakdown page: Write Orvane Settings",
                                 {WriteStatement()});
    }
}

void COrvaneRegisters::Store(const SlotPlace& slot) {
    // The page's values go into the image and to the chip first, so that the slot receives what
    // the page shows. If the exchange stops, the slot is not touched either.
    if (!Write()) {
        return;
    }
    StoreConfigSlot(slot);
    // Two statements, in the order of the steps above: the registers are written, then the same
    // bytes are stored, for CFG1 through board.slots["cfg1"].
    ProgramRecorder().Record(
        std::string("Register Breakdown page: Save Settings to EEPROM ") + slot.name,
        {WriteStatement(),
         "board.slots[\"" + SlotName(slot) + "\"].store(" + pyliteral::Bytes(RegisterImage) + ")"});
}

void COrvaneRegisters::Load(const SlotPlace& slot) {
    const SlotLoadResult result = LoadSlotIntoChip(slot);
    // Only a completed load is recorded; a slot with an invalid checksum adds nothing to the
    // script.
    if (result.outcome == SlotLoadOutcome::Loaded) {
        ProgramRecorder().Record(
            std::string("Register Breakdown page: Read Settings from EEPROM ") + slot.name,
            {"board.slots[\"" + SlotName(slot) + "\"].load()"});
    }
    // The image as it now stands; typed values that were never written are discarded.
    OnSetActive();
    if (result.outcome == SlotLoadOutcome::InvalidChecksum) {
        AfxMessageBox(slot.invalidRecord);
    }
}

void COrvaneRegisters::OnReadSettings() {
    ReadRegisterImage();
    OnSetActive();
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

namespace {

// Pairs of a label and a pattern separated by bars, closed by a double bar; the save and the open
// prompt share it.
const char* const kRegisterSetFilter =
    "Clockbench register sets (*.cbregs)|*.cbregs|All files (*)|*||";

} // namespace

void COrvaneRegisters::OnSaveToFile() {
    const auto path = PromptOpenFile({QStringLiteral("registers.cbregs"), QStringLiteral("cbregs"),
                                      QString::fromUtf8(kRegisterSetFilter),
                                      OFN_SAVE | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY});
    if (!path)
        return;
    // The file holds what the chip holds, so it is read first, as Read does; an image the chip
    // did not answer for would be saved as if it were the chip's.
    const ChipSetSaveResult saved = SaveChipRegisterSet(path->toStdString());
    // Runs whatever the outcome, because the chip was read on the way and the controls should show
    // the image that read left.
    OnSetActive();
    if (saved.outcome == ChipSetSave::ReadFailed)
        AfxMessageBox(
            QStringLiteral("Unable to read the registers from the chip; nothing was saved."));
    else if (saved.outcome == ChipSetSave::WriteFailed)
        AfxMessageBox(QString::fromStdString("Unable to save the register set: " + saved.error));
}

void COrvaneRegisters::OnLoadFromFile() {
    const auto path =
        PromptOpenFile({QString(), QStringLiteral("cbregs"), QString::fromUtf8(kRegisterSetFilter),
                        OFN_FILEMUSTEXIST | OFN_HIDEREADONLY});
    if (path)
        WriteFile(*path, false);
}

// Here the path comes from the caller and not from this page's own prompt, so the user is asked
// before the chip is changed.
void COrvaneRegisters::OfferFile(const QString& path) {
    WriteFile(path, true);
}

void COrvaneRegisters::WriteFile(const QString& path, bool ask) {
    const RegisterSetParse parsed = ReadRegisterSetFile(path.toStdString());
    // The file is parsed into its own result, so a file that cannot be read or understood leaves
    // both RegisterImage and the chip as they were.
    if (!parsed.registers) {
        AfxMessageBox(QStringLiteral("The register set %1 was not loaded:\n%2")
                          .arg(path, QString::fromStdString(parsed.error.Describe())));
        return;
    }
    // The question appears only when `ask` is set, and an answer other than Yes ends here with
    // nothing changed.
    if (ask && AfxMessageBox(QStringLiteral("Load the register set %1 into the chip?").arg(path),
                             MB_YESNO) != IDYES)
        return;
    // The set goes straight into the image, without passing through m_values or the writtenBack
    // test that Write applies.
    std::copy(parsed.registers->begin(), parsed.registers->end(), RegisterImage);
    // Zero means success. The result is kept until the controls show the loaded set, so the error
    // message appears over the values that were meant for the chip.
    const bool written = WriteRegisterImage() == 0;
    ProgramRecorder().Record("Register Breakdown page: Load from File " + path.toStdString(),
                             {WriteStatement()});
    OnSetActive();
    if (!written)
        AfxMessageBox(QStringLiteral("Error writing the register set to the chip!"));
}
