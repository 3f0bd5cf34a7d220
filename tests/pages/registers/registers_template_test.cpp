// SPDX-License-Identifier: MIT
// Template 155 against the page's field table: every field's control exists with the right kind,
// and the label beside it names the field the page binds it to.
#include "pages/registers/orvane_registers_page.h"

#include "resources/orvane_registers_ids.h"
#include "resources/orvane_registers_template.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Returns the first control with this id, or nullptr. The pointer leads into the template's own
// list, so that list has to outlive the call.
const ControlTemplate* Find(int id) {
    for (const auto& c : OrvaneRegistersTemplate().controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// The right-aligned label that ends just left of the edit on its row.
const ControlTemplate* LabelOf(const ControlTemplate& edit) {
    for (const auto& c : OrvaneRegistersTemplate().controls) {
        const int right = c.x + c.cx;
        if (c.kind == ControlKind::TextRight && c.y >= edit.y && c.y < edit.y + edit.cy &&
            right <= edit.x && right >= edit.x - 8) {
            return &c;
        }
    }
    return nullptr;
}

TEST(RegistersTemplate, EveryFieldControlIsLabelledWithItsField) {
    std::set<int> ids;
    for (const auto& row : COrvaneRegisters::Controls()) {
        SCOPED_TRACE(std::string(row.field->name));
        // insert() reports false for an id already in the set, which shows two fields bound to one
        // control.
        EXPECT_TRUE(ids.insert(row.id).second) << "bound twice: " << row.id;
        const ControlTemplate* c = Find(row.id);
        // Fatal, because the lines below dereference the pointer.
        ASSERT_NE(c, nullptr);
        if (row.check) {
            EXPECT_EQ(c->kind, ControlKind::CheckBox);
            // A check box carries its field name as its own caption, whereas an edit is named by
            // the separate label next to it.
            EXPECT_EQ(std::string(c->text), row.field->name);
        } else {
            EXPECT_EQ(c->kind, ControlKind::Edit);
            EXPECT_TRUE(c->styles & style::Digits);
            EXPECT_EQ(c->cx, 40);
            EXPECT_EQ(c->cy, 14);
            const ControlTemplate* label = LabelOf(*c);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(std::string(label->text), row.field->name);
        }
    }
    // Only the three status fields stay out of the write-back.
    std::set<std::string> notWritten;
    for (const auto& row : COrvaneRegisters::Controls()) {
        if (!row.writtenBack) {
            notWritten.insert(std::string(row.field->name));
        }
    }
    // Comparing whole sets catches both a status field that became writable and another field that
    // dropped out of the write-back.
    EXPECT_EQ(notWritten, (std::set<std::string>{"PLL Lock", "Revision", "Mode"}));
}

// Captions are compared exactly, so the space at the end of the first one counts.
TEST(RegistersTemplate, ButtonsCarryTheirCaptions) {
    const std::pair<int, const char*> buttons[] = {
        {IDC_READ_ORVANE_SETTINGS, "Read Orvane Settings "},
        {IDC_WRITE_ORVANE_SETTINGS, "Write Orvane Settings"},
        {IDC_LOAD_CFG1, "Read Settings from EEPROM CFG1"},
        {IDC_SAVE_CFG1, "Save Settings to EEPROM CFG1"},
        {IDC_LOAD_CFG2, "Read Settings from EEPROM CFG2"},
        {IDC_SAVE_CFG2, "Save Settings to EEPROM CFG2"},
    };
    for (const auto& [id, caption] : buttons) {
        const ControlTemplate* c = Find(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->kind, ControlKind::PushButton);
        EXPECT_EQ(std::string(c->text), caption);
        EXPECT_EQ(c->cx, 125);
        EXPECT_EQ(c->cy, 17);
    }
}

// The opposite direction to the field test above: the page, once it has a window, must report no
// bound id that its template lacks. The checks run inside the sheet because the window is needed
// for them.
TEST(RegistersTemplate, PageBindsOnlyControlsTheTemplateHas) {
    uitest::SeamRecorder seams;
    COrvaneRegisters page;
    uitest::RunInSheet({&page}, [&](CPropertySheet&) {
        EXPECT_TRUE(page.UnknownControlIds().empty());
        EXPECT_EQ(page.GetSafeHwnd()->objectName(), "COrvaneRegisters");
    });
}

} // namespace
