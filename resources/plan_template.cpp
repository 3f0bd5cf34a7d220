// SPDX-License-Identifier: MIT
#include "resources/plan_template.h"

#include "framework/constants.h"

const DialogTemplate& PlanTemplate() {
    using K = ControlKind;
    // Each entry of the list takes two lines: the dividers with the outputs they give, then the
    // PLL, the VCO and the inductor that holds it.
    static const DialogTemplate tmpl{
        IDD_PLAN,
        "Plan Dividers",
        390,
        262,
        "MS Sans Serif",
        8,
        {
            {K::TextLeft, IDC_STATIC, "Frequency IN (MHz)", 7, 8, 76, 10},
            {K::Edit, IDC_PLAN_FIN, "", 86, 7, 60, 12, style::AutoHScroll},
            {K::TextLeft, IDC_STATIC, "P0 target (MHz)", 7, 24, 76, 10},
            {K::Edit, IDC_PLAN_P0, "", 86, 23, 60, 12, style::AutoHScroll},
            {K::TextLeft, IDC_STATIC, "P1 target (MHz)", 7, 40, 76, 10},
            {K::Edit, IDC_PLAN_P1, "", 86, 39, 60, 12, style::AutoHScroll},
            {K::TextLeft, IDC_STATIC, "Tolerance (ppm)", 7, 56, 76, 10},
            {K::Edit, IDC_PLAN_PPM, "0", 86, 55, 60, 12, style::AutoHScroll | style::Digits},
            {K::TextLeft, IDC_STATIC,
             "Leave a target empty to keep that output as it is. Find lists the divider "
             "settings that give the targets with the VCO inside an inductor's range, best "
             "first; Apply writes the chosen one.",
             156, 9, 170, 58},
            // Tab goes from the targets to Find, into the list, then to Apply and Close.
            {K::DefPushButton, IDC_PLAN_FIND, "Find", 333, 7, 50, 14},
            {K::TextLeft, IDC_PLAN_STATUS, "", 7, 74, 376, 20},
            {K::TextLeft, IDC_STATIC, "Settings", 7, 97, 100, 10},
            {K::ListBox, IDC_PLAN_SETTINGS, "", 7, 108, 376, 147},
            {K::PushButton, IDC_PLAN_APPLY, "Apply", 333, 24, 50, 14, style::Disabled},
            {K::PushButton, IDCANCEL, "Close", 333, 41, 50, 14},
        },
    };
    return tmpl;
}
