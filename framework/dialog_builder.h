// SPDX-License-Identifier: MIT
// Creates a template's controls on a dialog's or page's window and connects their
// notifications to the owner's message map. Internal to the dialog layer.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "framework/dialog_units.h"

class CDialog;

class DialogBuilder {
public:
    // The controls in template order (nullptr where the template's kind is unknown).
    static std::vector<QPointer<QWidget>> Build(CDialog& owner, QWidget* host,
                                                DialogBaseUnits base);
};
