// SPDX-License-Identifier: MIT
#include "cli/field_set.h"

#include "cli/format.h"
#include "cli/session.h"

int ReadChipRegisters(Session& session, std::string_view operation) {
    if (ReadRegisterImage() != 0) {
        return session.Fail(operation, "the chip did not answer the register read");
    }
    return kExitDone;
}

int ApplyAssignments(Session& session, std::string_view operation,
                     const std::vector<FieldAssignment>& assignments) {
    return ReportApplied(session, operation, ApplyFieldAssignments(assignments));
}

int ReportApplied(Session& session, std::string_view operation, const ApplyResult& result) {
    if (session.json() && result.outcome != ApplyOutcome::ReadFailed &&
        result.outcome != ApplyOutcome::Refused) {
        JsonWriter json;
        json.BeginObject().Key("written").IntArray(result.written);
        if (result.outcome == ApplyOutcome::Applied || result.outcome == ApplyOutcome::Mismatch) {
            json.Key("read_back").IntArray(result.readBack);
        }
        json.Key("differing").IntArray(result.differing).EndObject();
        session.PrintJson(json);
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
        break;
    }
    std::string what = "the chip holds other values after the write:";
    for (int reg : result.differing) {
        const auto r = static_cast<std::size_t>(reg);
        what += " R" + std::to_string(reg) + " wrote " + FormatByte(result.written[r]) + " read " +
                FormatByte(result.readBack[r]) + ";";
    }
    what.pop_back();
    return session.Fail(operation, what);
}
