// SPDX-License-Identifier: MIT
// The --json documents. Every command prints one object (monitor one per line): keys in
// snake_case, members in the order they are built, numbers as JSON numbers, and null where a
// value is not known. The schema is in the man page; a new member is added, never renamed.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// The document on one line. Bytes that are not UTF-8 (a device path, a file name) become
// U+FFFD instead of ending the program.
std::string JsonText(const Json& document);
