// SPDX-License-Identifier: MIT
// The set sequence as the command line reports it; `set` and `plan --apply` share it.
#pragma once

#include "ops/register_ops.h"

#include <string_view>
#include <vector>

class Session;

// One whole-image read into RegisterImage; on a failure the message on stderr. Returns the exit
// status.
int ReadChipRegisters(Session& session, std::string_view operation);

// ApplyFieldAssignments, then: nothing on stdout in text form (the registers written and read
// back with --json); on a failure or a read-back mismatch a message on stderr naming the
// registers that differ. Returns the exit status.
int ApplyAssignments(Session& session, std::string_view operation,
                     const std::vector<FieldAssignment>& assignments);
// The same report for a result of the set sequence run otherwise (ApplyRegisterSet for `load`).
int ReportApplied(Session& session, std::string_view operation, const ApplyResult& result);
