// SPDX-License-Identifier: MIT
// Outside text (a file's content, an argument, a path, an environment variable) as a message may
// quote it: a terminal takes control characters as commands (ESC ] 0 ; ... BEL sets its title),
// so they are shown escaped.
#pragma once

#include <string>
#include <string_view>

// Control characters (C0, DEL, the C1 range in UTF-8) and bytes that are not UTF-8 become \t,
// \n, \r or \xNN, and a backslash becomes \\ so that escaped and raw text cannot be taken for
// each other; every other character stays as it is.
std::string PrintableText(std::string_view text);
