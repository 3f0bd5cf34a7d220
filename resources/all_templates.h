// SPDX-License-Identifier: MIT
// Every dialog template of resources/, with the name of the function that returns it.
#pragma once

#include <vector>

#include "framework/dialog_template.h"

struct NamedTemplate {
    const char* function;
    const DialogTemplate& (*get)();
};

const std::vector<NamedTemplate>& AllTemplates();
