// SPDX-License-Identifier: MIT
// What every template's controls tell assistive tools once built: edit and combo boxes named
// after their labels, pictures after their titles, a role for every control, and the focus on
// the first control when a dialog opens.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "framework/accessible_controls.h"
#include "framework/afx.h"
#include "framework/control_widgets.h"
#include "resources/all_templates.h"
#include "resources/dialogs_ids.h"
#include "resources/eeprom_diag_ids.h"
#include "resources/i2c_diag_ids.h"
#include "resources/micro_ports_ids.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

// Any template, built as a modal dialog with no page code behind it.
class Bare : public CDialog {
public:
    explicit Bare(const DialogTemplate& tmpl) : CDialog(tmpl, QStringLiteral("Bare")) {}
};

// Looks a template up by its function name, compared by content through std::string. A miss is
// recorded as a failure that does not stop the test; since a reference has to be returned, the
// first template then stands in, which requires a list that is not empty.
const DialogTemplate& Template(const char* function) {
    for (const NamedTemplate& named : AllTemplates())
        if (std::string(named.function) == function)
            return named.get();
    ADD_FAILURE() << "no template " << function;
    return AllTemplates().front().get();
}

// Returns the first control with this id. A miss is recorded as a failure and gives
// controls.size(), one past the last valid index, so the result may be used as an index only when
// no failure was reported.
std::size_t IndexOf(const DialogTemplate& tmpl, int id) {
    for (std::size_t i = 0; i < tmpl.controls.size(); ++i)
        if (tmpl.controls[i].id == id)
            return i;
    ADD_FAILURE() << "no control " << id;
    return tmpl.controls.size();
}

// The label as the page shows it, its line breaks aside; where geometry must choose between
// labels (two columns, a label above and another beside, a label placed after its box).
TEST(Labels, AreTheTextsBesideOrAboveTheBoxes) {
    // Template and id belong together: IDC_DIVIDER_LIST occurs in two of the templates and has a
    // different label in each.
    const struct {
        const char* tmpl;
        int id;
        const char* label;
    } cases[] = {
        {"OrvaneTemplate", IDC_FREQ_IN, "Frequency IN (Mhz)"},
        {"OrvaneTemplate", IDC_FREQ_OUT10, "Frequency OUT (Mhz) YP/N[10]"},
        {"OrvaneTemplate", IDC_FREQ_OUT_P0, "Frequency Out P0 (Mhz)"},
        {"I2cDiagTemplate", IDC_BYTE4, "Byte4"},
        {"I2cDiagTemplate", IDC_WORD3, "Word3"},
        {"MicroPortsTemplate", IDC_PORT2, "Port P2"},
        {"EepromDiagTemplate", IDC_EEPROM_DATA, "Data"},
        {"OrvaneRegistersTemplate", IDC_REG_P0_POST_DIVIDER_ENABLE, "P0 Post Divider Enable"},
        {"OrvaneRegistersTemplate", IDC_REG_PLL_LOCK, "PLL Lock"},
        {"PllSettingsTemplate", IDC_P1_PHASE, "Select P1 Phase"},
        {"DividerMTemplate", IDC_DIVIDER_LIST, "Select Divide M value"},
        {"DividerP0Template", IDC_DIVIDER_LIST, "Select P0 Divider Value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tmpl << " " << c.id);
        const DialogTemplate& tmpl = Template(c.tmpl);
        EXPECT_EQ(LabelOf(tmpl, IndexOf(tmpl, c.id)).toStdString(), c.label);
    }
}

bool TakesTab(const ControlTemplate& control) {
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
        return (control.styles & (style::Hidden | style::Disabled)) == 0;
    default:
        return false;
    }
}

TEST(Accessibility, EveryTemplatesControlsHaveARoleAndTheirNames) {
    for (const NamedTemplate& named : AllTemplates()) {
        SCOPED_TRACE(named.function);
        const DialogTemplate& tmpl = named.get();
        uitest::SeamRecorder seams;
        Bare dialog(tmpl);
        seams.OnNextModal([&](CWnd&) {
            QWidget* host = dialog.GetSafeHwnd();
            QWidget* firstTabStop = nullptr;
            for (const ControlTemplate& control : tmpl.controls) {
                if (control.id == IDC_STATIC)
                    continue;
                SCOPED_TRACE(control.id);
                QWidget* widget = host->findChild<QWidget*>(QString::number(control.id));
                ASSERT_NE(widget, nullptr);
                if (!firstTabStop && TakesTab(control))
                    firstTabStop = widget;
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
                ASSERT_NE(iface, nullptr);
                EXPECT_NE(iface->role(), QAccessible::NoRole);
                if (control.kind == ControlKind::Edit || control.kind == ControlKind::ComboBox ||
                    control.kind == ControlKind::ListBox) {
                    EXPECT_FALSE(widget->accessibleName().isEmpty()) << "no label";
                    // Told by its label, not by what it holds.
                    EXPECT_EQ(iface->text(QAccessible::Name), widget->accessibleName());
                }
                if (control.kind == ControlKind::Picture) {
                    EXPECT_EQ(iface->role(), (control.styles & style::Notify)
                                                 ? QAccessible::Button
                                                 : QAccessible::Graphic);
                    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << "no title";
                }
                // A clickable picture is pressed by the action; a plain static has none.
                const bool clickable =
                    control.kind == ControlKind::Picture && (control.styles & style::Notify);
                if (control.kind == ControlKind::Picture || control.kind == ControlKind::TextLeft) {
                    EXPECT_EQ(iface->actionInterface() != nullptr, clickable);
                }
            }
            if (firstTabStop) {
                EXPECT_EQ(host->focusWidget(), firstTabStop) << "the first control has the focus";
            }
            dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
    }
}

// A drop-down list is named by its label and says its value as its value; its action opens
// and closes the list, and the edit field and the list are its children.
TEST(Accessibility, AComboBoxIsNamedByItsLabelAndTellsItsValue) {
    const DialogTemplate tmpl{
        1,
        "Combo",
        120,
        60,
        "MS Sans Serif",
        8,
        {
            {ControlKind::TextLeft, IDC_STATIC, "Select Divide M value", 7, 7, 100, 8},
            {ControlKind::ComboBox, 1001, "", 7, 17, 60, 60, style::VScroll},
        },
    };
    uitest::SeamRecorder seams;
    Bare dialog(tmpl);
    seams.OnNextModal([&](CWnd&) {
        auto* combo = uitest::ControlAs<QComboBox>(dialog, 1001);
        ASSERT_NE(combo, nullptr);
        combo->addItems({"1", "2", "4"});
        combo->setCurrentIndex(1);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::ComboBox);
        EXPECT_EQ(iface->text(QAccessible::Name), "Select Divide M value");
        EXPECT_EQ(iface->text(QAccessible::Value), "2");
        ASSERT_EQ(iface->childCount(), 2);
        EXPECT_EQ(iface->child(1)->object(), combo->lineEdit());
        EXPECT_EQ(iface->indexOfChild(iface->child(0)), 0);
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(combo->view()->isVisible());
        EXPECT_TRUE(iface->state().expanded);
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_FALSE(combo->view()->isVisible());
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

} // namespace
