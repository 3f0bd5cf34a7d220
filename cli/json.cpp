// SPDX-License-Identifier: MIT
#include "cli/json.h"

// Dumps without indentation or line breaks, leaving valid non-ASCII text unescaped.
std::string JsonText(const Json& document) {
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}
