// SPDX-License-Identifier: MIT
// slot show|store|load cfg1|cfg2: the register page's configuration slots.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/field_set.h"
#include "cli/format.h"
#include "cli/registers_json.h"
#include "cli/session.h"
#include "model/register_image.h"
#include "ops/chip_transfers.h"
#include "ops/config_slots.h"

#include <cctype>

namespace {

constexpr char kHelp[] =
    "  show   the slot's nine bytes, whether the checksum holds, and every field of its\n"
    "         registers decoded as `regs` shows them\n"
    "  store  the register page's Store: the chip's registers written back, then stored with\n"
    "         their checksum into the slot (changes the EEPROM: asks first unless -y)\n"
    "  load   the register page's Load: the slot's registers into the chip; a load that fails\n"
    "         part way, or finds no valid record, leaves the chip untouched\n"
    "\n"
    "CFG1 lies at EEPROM address 0xa000 (the board loads it at power-up), CFG2 at 0xa100.\n";

// "cfg1", as the command takes it.
std::string ToLower(std::string_view name) {
    // Copies the view first, so the name in SlotPlace is left as it is.
    std::string text(name);
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, and a plain char can be
        // negative; the cast to unsigned char keeps the argument in range.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// {"slot": "cfg1", "address": 40960, "registers": [...]}
Json SlotJson(const SlotPlace& place, std::span<const std::uint8_t, 8> registers) {
    // The part of the document that show, store and load have in common; show and store add their
    // checksum keys to it. The address is a JSON number, so 0xa100 appears as 41216.
    return {{"slot", ToLower(place.name)}, {"address", place.address}, {"registers", registers}};
}

// Shows a record whether or not its checksum holds, because a damaged slot is just what a user may
// want to look at. All of it comes from the record passed in; the chip is not consulted.
void ShowRecord(Session& session, const SlotPlace& place, const ConfigSlot& record) {
    // Worked out from the registers in the record, to be set against the checksum stored beside
    // them. It is printed only when the two disagree.
    const std::uint8_t expected = SlotChecksum(record.registers());
    const auto registers = record.registers();
    if (session.json()) {
        Json document = SlotJson(place, registers);
        document["checksum"] = record.checksum();
        document["checksum_holds"] = record.checksumHolds();
        // Only the fields are taken from RegistersJson, since SlotJson has already put the
        // registers in.
        document["fields"] = RegistersJson(registers)["fields"];
        session.PrintJson(document);
        return;
    }
    // The first eight bytes are the registers; the checksum is printed separately below with its
    // verdict.
    for (int r = 0; r < 8; ++r) {
        session.Print("R" + std::to_string(r) + " " + FormatByte(record.bytes[r]));
    }
    session.Print("checksum " + FormatByte(record.checksum()) +
                  (record.checksumHolds()
                       ? " (holds)"
                       : " (does not hold: the registers give " + FormatByte(expected) + ")"));
    PrintFields(session, registers);
}

// Fails only when the EEPROM cannot be read. A record with a wrong checksum still ends with
// kExitDone, so a script must check "checksum_holds" or the printed verdict.
int Show(Session& session, const SlotPlace& place) {
    const SlotReadResult read = ReadSlot(place);
    if (!read.read) {
        return session.Fail(std::string("slot show ") + place.name,
                            "the EEPROM read of the slot failed");
    }
    ShowRecord(session, place, read.record);
    return kExitDone;
}

int Store(Session& session, const SlotPlace& place) {
    const std::string operation = std::string("slot store ") + place.name;
    // The outcomes follow the order of the work: chip read, register write, then the record. The
    // first two failures can promise an unchanged slot because the EEPROM had not been reached.
    switch (StoreChipRegistersInSlot(place)) {
    case ChipSlotStoreOutcome::Stored:
        // RegisterImage holds what went into the slot: the chip's registers as written back.
        if (session.json()) {
            // Read from RegisterImage after the store, so this is right only in the Stored case.
            // The checksum below is computed from these bytes and not read back from the slot.
            const std::span<const std::uint8_t, 8> stored(RegisterImage, 8);
            Json document = SlotJson(place, stored);
            document["checksum"] = SlotChecksum(stored);
            session.PrintJson(document);
        }
        return kExitDone;
    case ChipSlotStoreOutcome::ReadFailed:
        return session.Fail(operation, "the chip did not answer the register read; the slot is "
                                       "unchanged");
    case ChipSlotStoreOutcome::WriteFailed:
        return session.Fail(operation, "the register write failed; the slot is unchanged");
    case ChipSlotStoreOutcome::RecordFailed:
        // Leaves the switch for the shared return below, which uses the slot's own message and
        // makes no promise about what the slot now holds.
        break;
    }
    return session.Fail(operation, place.writeError);
}

int Load(Session& session, const SlotPlace& place) {
    const std::string operation = std::string("slot load ") + place.name;
    const SlotLoadResult result = LoadSlotIntoChip(place);
    switch (result.outcome) {
    case SlotLoadOutcome::ReadFailed:
        return session.Fail(operation, "the EEPROM read of the slot failed; the chip is untouched");
    case SlotLoadOutcome::InvalidChecksum:
        return session.Fail(operation,
                            std::string(place.invalidRecord) + " The chip is untouched.");
    case SlotLoadOutcome::Loaded:
        break;
    }
    if (!result.chipWritten) {
        const std::string unsent = UnsentChipWriteText();
        return session.Fail(operation,
                            unsent.empty() ? "the register write failed part way" : unsent);
    }
    if (session.json()) {
        session.PrintJson(SlotJson(place, std::span<const std::uint8_t, 8>(RegisterImage, 8)));
    }
    return kExitDone;
}

// Checks the slot before the action, so with both wrong the message is about the slot. No EEPROM
// or register access happens here; the chosen action waits in run.
Prepared PrepareSlot(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    if (scanned.words.size() != 2) {
        return Prepared::Usage("give an action and a slot");
    }
    const std::string& action = scanned.words[0];
    const std::string& slotName = scanned.words[1];
    // Takes two exact spellings for each slot: "cfg1" and "CFG1" match, "Cfg1" does not and leaves
    // the pointer null for the check below.
    const SlotPlace* place = slotName == "cfg1" || slotName == "CFG1"   ? &kSlotCfg1
                             : slotName == "cfg2" || slotName == "CFG2" ? &kSlotCfg2
                                                                        : nullptr;
    if (place == nullptr) {
        return Prepared::Usage("unknown slot '" + slotName + "' (cfg1 or cfg2)");
    }
    Prepared prepared;
    if (action == "show") {
        // The lambda keeps the pointer by value. It points at kSlotCfg1 or kSlotCfg2 and not at a
        // local, so it is still good when run is called.
        prepared.run = [place](Session& session) { return Show(session, *place); };
    } else if (action == "store") {
        // store sets a question because it overwrites the slot in the EEPROM.
        prepared.confirm =
            std::string("Store the chip's registers into ") + place->name + " of the board EEPROM?";
        prepared.run = [place](Session& session) { return Store(session, *place); };
    } else if (action == "load") {
        prepared.run = [place](Session& session) { return Load(session, *place); };
    } else {
        return Prepared::Usage("unknown action '" + action + "' (show, store or load)");
    }
    return prepared;
}

// show, store and load share this one registration; PrepareSlot tells them apart by the first
// word.
const CommandRegistration kSlot{{"slot", "show|store|load cfg1|cfg2",
                                 "the configuration slots CFG1 and CFG2", kHelp, &PrepareSlot}};

} // namespace
