// SPDX-License-Identifier: MIT
// The accessibility and keyboard side of building a template's controls. Internal to the dialog
// layer; pages use framework/accessibility.h.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "framework/dialog_template.h"

// Makes Qt ask the layer for the accessibility of its statics and read-only boxes; before the
// first control is made, since Qt keeps what it is told about a control from then on.
void InstallAccessibleFactory();

// Once the controls of a template exist (in template order): names each edit box and combo box
// after its label, and puts the clickable pictures after the template's other controls in the Tab
// order, keeping the order of each among themselves.
void PrepareAccessibility(const DialogTemplate& tmpl,
                          const std::vector<QPointer<QWidget>>& widgets);

// The label of an edit box or combo box: the static text beside it on its left on the same row,
// else the one just above it, as the template places them; empty when there is neither.
QString LabelOf(const DialogTemplate& tmpl, std::size_t control);
// The same label's position in the template.
std::optional<std::size_t> LabelIndexOf(const DialogTemplate& tmpl, std::size_t control);

// After a click on a picture that had the focus: when the click hid it in favour of the picture
// that shares its place (a switch shown off gives way to the one shown on), that one takes the
// focus, so that the keyboard stays on the switch.
void KeepFocusOnSwitch(QWidget* clicked, bool hadFocus);

// The first control Tab reaches inside `window` (a dialog or a page): enabled, not hidden,
// taking the focus from Tab; nullptr when there is none.
QWidget* FirstTabStop(QWidget* window);

// Puts a page's controls, in their own order, right after `before` (the sheet's tab bar) in the
// Tab order: Tab goes from the tabs into the page and from the page on to the sheet's buttons.
void ChainAfter(QWidget* before, QWidget* page);
