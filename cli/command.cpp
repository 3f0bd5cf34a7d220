// SPDX-License-Identifier: MIT
#include "cli/command.h"

#include <algorithm>
#include <vector>

namespace {

// Holds the command table in a function-local static, so it is built on first use, even by a
// registration running during another file's static initialization.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

} // namespace

CommandRegistration::CommandRegistration(const Command& command) {
    auto& table = Table();
    // lower_bound lands before an equal name, so of two commands with one name FindCommand returns
    // the later registered.
    const auto at =
        std::lower_bound(table.begin(), table.end(), command,
                         [](const Command& a, const Command& b) { return a.name < b.name; });
    table.insert(at, command);
}

std::span<const Command> Commands() {
    return Table();
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : Table()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}
