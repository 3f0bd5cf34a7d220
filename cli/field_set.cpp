// SPDX-License-Identifier: MIT
#include "cli/field_set.h"

#include "cli/format.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "model/register_set_file.h"

#include <cstdio>

// Runs register reads and writes for the commands and turns their outcomes into output and an exit
// status. ApplyAssignments performs the set sequence and hands its result to ReportApplied, which
// first prints the JSON document where one applies and then picks the message for the outcome.
// PrintFields stands apart: it decodes a set of eight bytes it is given and does not touch the
// chip.
int ReadChipRegisters(Session& session, std::string_view operation) {
    if (ReadRegisterImage() != 0) {
        return session.Fail(operation, "the chip did not answer the register read");
    }
    return kExitDone;
}

int ApplyAssignments(Session& session, std::string_view operation,
                     const std::vector<FieldAssignment>& assignments, Json document) {
    return ReportApplied(session, operation, ApplyFieldAssignments(assignments),
                         std::move(document));
}

int ReportApplied(Session& session, std::string_view operation, const ApplyResult& result,
                  Json document) {
    // ReadFailed and Refused end before a write, so there are no written bytes to document.
    if (session.json() && result.outcome != ApplyOutcome::ReadFailed &&
        result.outcome != ApplyOutcome::Refused) {
        // After WriteFailed or ReadBackFailed the read-back bytes are not known, and "read_back"
        // becomes null.
        const bool readBack =
            result.outcome == ApplyOutcome::Applied || result.outcome == ApplyOutcome::Mismatch;
        document["written"] = result.written;
        document["read_back"] = readBack ? Json(result.readBack) : Json(nullptr);
        document["differing"] = result.differing;
        session.PrintJson(document);
    }
    switch (result.outcome) {
    case ApplyOutcome::Applied:
        return kExitDone;
    case ApplyOutcome::Refused:
        // The arguments were checked against the same table before the board was opened.
        return session.Fail(operation, "a value the field table refuses; nothing was sent");
    case ApplyOutcome::ReadFailed:
        return session.Fail(operation, "the register read failed; nothing was written");
    case ApplyOutcome::WriteFailed:
        return session.Fail(operation,
                            "the register write failed part way; the chip may hold part of it");
    case ApplyOutcome::ReadBackFailed:
        return session.Fail(operation, "written, but the read back failed");
    case ApplyOutcome::Mismatch:
        // Mismatch leaves the switch to build its message from the register list below.
        break;
    }
    std::string what = "the chip holds other values after the write:";
    for (int reg : result.differing) {
        const auto r = static_cast<std::size_t>(reg);
        what += " R" + std::to_string(reg) + " wrote " + FormatByte(result.written[r]) + " read " +
                FormatByte(result.readBack[r]) + ";";
    }
    // Drops the semicolon after the last register; those between registers stay.
    what.pop_back();
    return session.Fail(operation, what);
}

void PrintFields(Session& session, std::span<const std::uint8_t, 8> registers) {
    // Piped output gives the raw code of each field, without the meaning, so a script has one
    // number to parse per line.
    if (!IsTerminal(stdout)) {
        for (const Field* field : AllFields()) {
            session.Print(std::string(field->name) + ": " +
                          std::to_string(Decode(*field, registers.data())));
        }
        return;
    }
    char line[160];
    session.Print("");
    std::snprintf(line, sizeof line, "%-22s %-3s %-4s %5s  %s", "Field", "Reg", "Bits", "Value",
                  "Meaning");
    session.Print(line);
    for (const Field* field : AllFields()) {
        // The name's length is passed as the precision because a string_view need not end in a
        // null. A name over 22 characters is not cut; it pushes its row's columns right.
        std::snprintf(line, sizeof line, "%-22.*s R%-2d %-4s %5u  %s",
                      static_cast<int>(field->name.size()), field->name.data(), field->reg,
                      FieldBitsText(*field).c_str(), Decode(*field, registers.data()),
                      FieldMeaning(*field, registers).c_str());
        std::string text = line;
        // A field with an empty meaning would otherwise leave the column gap as trailing blanks.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        session.Print(text);
    }
}
