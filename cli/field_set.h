// SPDX-License-Identifier: MIT
// The set sequence as the command line reports it; `set` and `plan --apply` share it.
#pragma once

#include "cli/json.h"
#include "ops/register_ops.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class Session;

// One whole-image read into RegisterImage; on a failure the message on stderr. Returns the exit
// status.
int ReadChipRegisters(Session& session, std::string_view operation);

// ApplyFieldAssignments, then: nothing on stdout in text form (with --json `document` with
// "written", "read_back" and "differing" added); on a failure or a read-back mismatch a message
// on stderr naming the registers that differ. Returns the exit status.
int ApplyAssignments(Session& session, std::string_view operation,
                     const std::vector<FieldAssignment>& assignments,
                     Json document = Json::object());
// The same report for a result of the set sequence run otherwise (ApplyRegisterSet for `load`).
int ReportApplied(Session& session, std::string_view operation, const ApplyResult& result,
                  Json document = Json::object());

// Every field of a register set in register and bit order: "Divider N: 5" lines for scripts, or
// on a terminal a table with each field's register, bits and meaning ("divide by 10").
void PrintFields(Session& session, std::span<const std::uint8_t, 8> registers);
