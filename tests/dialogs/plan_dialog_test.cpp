// SPDX-License-Identifier: MIT
// The divider planner opened from the page's "Plan…" button: what it lists is the planner's,
// why it lists nothing, what Apply writes (the request stream of `plan --apply`) and that the
// diagram shows it at the next tick; typed input that is no frequency; the keyboard path.
#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/plan_dialog.h"
#include "dialogs/write_error.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "resources/orvane_ids.h"
#include "resources/plan_ids.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/ui.h"

namespace dialogtest {
namespace {

struct Req {
    int code, value, index;
    bool operator==(const Req&) const = default;
};

std::vector<Req> Requests(const boardsim::Board& board) {
    std::vector<Req> out;
    for (const boardsim::LogEntry& e : board.log())
        out.push_back({e.request.code, e.request.value, e.request.index});
    return out;
}

QListWidget* List(const CDialog& dialog) {
    return uitest::ControlAs<QListWidget>(dialog, IDC_PLAN_SETTINGS);
}

QStringList Listed(const CDialog& dialog) {
    QStringList entries;
    if (QListWidget* list = List(dialog)) {
        for (int i = 0; i < list->count(); ++i)
            entries << list->item(i)->text();
    }
    return entries;
}

class PlanDialogTest : public DialogTest {
protected:
    // The page at Fin `fin`, one tick done, then the planner opened from its button.
    void OpenPlanner(const QString& fin, const std::function<void(CDialog&)>& inDialog) {
        uitest::SetText(page, IDC_FREQ_IN, fin);
        OpenFromButton(IDC_PLAN, inDialog);
    }
};

// The list is the planner's, entry for entry; Apply on the second entry writes it with one
// read, one write and one read back (as plan --apply), and the next tick shows it.
TEST_F(PlanDialogTest, ListsThePlannersSettingsAndAppliesTheChosenOne) {
    StartBoard();
    OnPage([&] {
        SetChip({0x00, 0x00, 0x00, 0x00, 0x10, 0xff, 0xf0, 0x80});
        DividerTargets targets;
        targets.fin = *ParseDecimalMhz("125");
        targets.p0 = *ParseDecimalMhz("156.25");
        targets.revisionOne = false;
        const DividerPlan plan = PlanDividers(targets);
        ASSERT_EQ(plan.settings.size(), 3u);
        const DividerSetting& second = plan.settings[1];

        OpenPlanner("125", [&](CDialog& dialog) {
            EXPECT_EQ(uitest::Text(dialog, IDC_PLAN_FIN), "125") << "Fin from the page";
            uitest::TypeText(dialog, IDC_PLAN_P0, "156.25");
            board().clearLog();
            uitest::Click(dialog, IDC_PLAN_FIND);
            EXPECT_TRUE(board().log().empty()) << "planning asks the board nothing";
            QStringList expected;
            for (const DividerSetting& s : plan.settings)
                expected << CPlanDlg::Describe(s, targets);
            EXPECT_EQ(Listed(dialog), expected);
            EXPECT_TRUE(uitest::Text(dialog, IDC_PLAN_STATUS).startsWith("3 settings meet"));
            EXPECT_TRUE(expected[0].contains("Aluminum inductor")) << expected[0].toStdString();
            List(dialog)->setCurrentRow(1);
            uitest::Click(dialog, IDC_PLAN_APPLY);
        });
        EXPECT_TRUE(seams.messages.empty());
        const auto r = board().registers();
        EXPECT_EQ(r[7] & 0x3f, static_cast<int>(second.codeM << 4 | second.codeN));
        EXPECT_EQ(r[4] & 0x3f, static_cast<int>(0x20 | second.codeP0));
        std::vector<Req> stream;
        const int mode = (static_cast<int>(g_chipAddress) << 8) | g_busMode;
        for (int code : {0x92, 0x93, 0x92})
            for (int i = 0; i < 8; ++i)
                stream.push_back({code, code == 0x93 ? (mode & 0xff00) | r[i] : mode, 0x80 + i});
        EXPECT_EQ(Requests(board()), stream);

        // The page refreshes from the chip at its next tick, with the dialog closed.
        EXPECT_TRUE(page.m_polling);
        uitest::PumpEvents(1100);
        EXPECT_EQ(Caption(IDC_DIVIDER_P0),
                  QString("Divider\nP0=%1").arg(g_dividerPTable[second.codeP0]));
        EXPECT_EQ(uitest::Text(page, IDC_FREQ_OUT_P0), "156.250");
    });
}

// At Fin 25 MHz no setting can lock: the dialog says why, lists nothing and cannot apply.
TEST_F(PlanDialogTest, SaysWhyNothingCanLock) {
    StartBoard();
    OnPage([&] {
        OpenPlanner("25", [&](CDialog& dialog) {
            uitest::TypeText(dialog, IDC_PLAN_P0, "100");
            uitest::Click(dialog, IDC_PLAN_FIND);
            EXPECT_TRUE(Listed(dialog).isEmpty());
            EXPECT_EQ(uitest::Text(dialog, IDC_PLAN_STATUS),
                      QString::fromUtf8("No divider setting can lock at Frequency IN 25 MHz: the "
                                        "VCO (2 x Fin x N / M) reaches at most 2000.000 MHz, and "
                                        "the inductors' ranges span 2300\u20132760 MHz."));
            EXPECT_FALSE(uitest::Control(dialog, IDC_PLAN_APPLY)->isEnabled());
            uitest::Click(dialog, IDCANCEL);
        });
    });
}

// What is not a frequency (or no target at all) is said in the status line, lists nothing and
// sends nothing; P1 alone is a target.
TEST_F(PlanDialogTest, TypedValuesThatAreNoTargetsAreSaidAndNothingIsSent) {
    struct Case {
        const char* fin;
        const char* p0;
        const char* p1;
        const char* ppm;
        const char* status; // the start of the status line
        bool lists;
    };
    const Case cases[] = {
        {"12.5MHz", "100", "", "0", "Frequency IN: type the input frequency", false},
        {"", "100", "", "0", "Frequency IN: type the input frequency", false},
        {"125", "", "", "0", "Type a target for P0, P1 or both.", false},
        {"125", "-5", "", "0", "P0 target: type a frequency in MHz", false},
        {"125", "", "1e3", "0", "P1 target: type a frequency in MHz", false},
        {"125", "156.25", "", "1000001", "Tolerance: type a whole number", false},
        {"125", "", "156.25", "", "3 settings meet the targets within 0 ppm", true},
        {"125", "156.3", "", "0",
         "No setting meets the targets within 0 ppm; the nearest "
         "follow (a tolerance of 320 ppm takes the first).",
         true},
    };
    StartBoard();
    OnPage([&] {
        OpenPlanner("", [&](CDialog& dialog) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.fin) + " " + c.p0 + " " + c.p1 + " " + c.ppm);
                uitest::SetText(dialog, IDC_PLAN_FIN, c.fin);
                uitest::SetText(dialog, IDC_PLAN_P0, c.p0);
                uitest::SetText(dialog, IDC_PLAN_P1, c.p1);
                uitest::SetText(dialog, IDC_PLAN_PPM, c.ppm);
                board().clearLog();
                uitest::Click(dialog, IDC_PLAN_FIND);
                EXPECT_TRUE(uitest::Text(dialog, IDC_PLAN_STATUS).startsWith(c.status))
                    << uitest::Text(dialog, IDC_PLAN_STATUS).toStdString();
                EXPECT_EQ(!Listed(dialog).isEmpty(), c.lists);
                EXPECT_EQ(uitest::Control(dialog, IDC_PLAN_APPLY)->isEnabled(), c.lists);
                EXPECT_TRUE(board().log().empty());
            }
            uitest::Click(dialog, IDCANCEL);
        });
    });
}

// A write that fails says so and keeps the dialog open with its list; Close writes nothing.
TEST_F(PlanDialogTest, AFailedWriteIsReportedAndTheDialogStays) {
    StartBoard();
    OnPage([&] {
        OpenPlanner("125", [&](CDialog& dialog) {
            uitest::TypeText(dialog, IDC_PLAN_P0, "156.25");
            uitest::Click(dialog, IDC_PLAN_FIND);
            board().setChipNack(true);
            uitest::Click(dialog, IDC_PLAN_APPLY);
            EXPECT_EQ(seams.messages, std::vector<QString>{kWriteSettingsError});
            EXPECT_TRUE(dialog.GetSafeHwnd()->isVisible());
            EXPECT_EQ(Listed(dialog).size(), 3);
            board().setChipNack(false);
            board().clearLog();
            uitest::Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(ImageWrites().size(), 0u);
    });
}

// Without a mouse: Enter finds, Tab reaches the list and then Apply, Space applies; the list
// and the boxes are named by their labels, and the list is in the controls' font.
TEST_F(PlanDialogTest, KeyboardAloneFindsAndApplies) {
    StartBoard();
    OnPage([&] {
        SetChip({0x00, 0x00, 0x00, 0x00, 0x10, 0xff, 0xf0, 0x80});
        OpenPlanner("125", [&](CDialog& dialog) {
            QWidget* window = dialog.GetSafeHwnd();
            EXPECT_EQ(window->focusWidget()->objectName().toInt(), IDC_PLAN_FIN);
            uitest::PressKey(dialog, Qt::Key_Tab);
            EXPECT_EQ(window->focusWidget()->objectName().toInt(), IDC_PLAN_P0);
            uitest::TypeText(dialog, IDC_PLAN_P0, "156.25");
            uitest::PressKey(dialog, Qt::Key_Return);
            EXPECT_EQ(Listed(dialog).size(), 3);
            // P1, the tolerance, Find, the list.
            for (int i = 0; i < 4; ++i)
                uitest::PressKey(dialog, Qt::Key_Tab);
            EXPECT_EQ(window->focusWidget()->objectName().toInt(), IDC_PLAN_SETTINGS);
            uitest::PressKey(dialog, Qt::Key_Tab);
            EXPECT_EQ(window->focusWidget()->objectName().toInt(), IDC_PLAN_APPLY);

            const std::pair<int, const char*> names[] = {
                {IDC_PLAN_FIN, "Frequency IN (MHz)"}, {IDC_PLAN_P0, "P0 target (MHz)"},
                {IDC_PLAN_P1, "P1 target (MHz)"},     {IDC_PLAN_PPM, "Tolerance (ppm)"},
                {IDC_PLAN_SETTINGS, "Settings"},
            };
            for (const auto& [id, name] : names) {
                QAccessibleInterface* iface =
                    QAccessible::queryAccessibleInterface(uitest::Control(dialog, id));
                ASSERT_NE(iface, nullptr);
                EXPECT_EQ(iface->text(QAccessible::Name), name);
            }
            EXPECT_EQ(List(dialog)->font(), uitest::Control(dialog, IDC_PLAN_FIND)->font());
            EXPECT_EQ(List(dialog)->font(), window->font());
            uitest::PressKey(dialog, Qt::Key_Space);
        });
        EXPECT_EQ(board().registers()[4] & 0x3f, 0x20 | 4) << "the first entry: P0 = 8";
    });
}

class ScaledPlan : public PlanDialogTest {
protected:
    // Every control inside the dialog, every label's and button's text whole in its box, and
    // every entry of the list whole without scrolling sideways.
    void ExpectWhole(CDialog& dialog) {
        QWidget& window = *dialog.GetSafeHwnd();
        ASSERT_DOUBLE_EQ(window.devicePixelRatioF(), uitest::ScaleFactor());
        for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(window.rect().contains(control->geometry()));
            if (auto* label = qobject_cast<QLabel*>(control)) {
                const int flags = static_cast<int>(label->alignment()) |
                                  (label->wordWrap() ? Qt::TextWordWrap : 0);
                const QRect needed =
                    label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
                EXPECT_TRUE(label->contentsRect().contains(needed)) << label->text().toStdString();
            } else if (auto* button = qobject_cast<QPushButton*>(control)) {
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8,
                          button->width());
            }
        }
        QListWidget* list = List(dialog);
        ASSERT_NE(list, nullptr);
        uitest::PumpEvents(20);
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "an entry is wider than the list";
        for (int i = 0; i < list->count(); ++i) {
            const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, 100000, 1000), 0,
                                                                  list->item(i)->text());
            EXPECT_GE(list->visualItemRect(list->item(i)).height(), needed.height());
        }
    }
};

// Whole at the test's scale, with the longest entries (both outputs asked) and the longest
// status line; pictures of both for a person to look at.
TEST_F(ScaledPlan, WholeWithTheLongestEntriesAndStatus) {
    StartBoard();
    const QString scale = QString::number(uitest::ScaleFactor());
    OnPage([&] {
        OpenPlanner("33.3", [&](CDialog& dialog) {
            uitest::TypeText(dialog, IDC_PLAN_P0, "99.9");
            uitest::TypeText(dialog, IDC_PLAN_P1, "133.2");
            uitest::Click(dialog, IDC_PLAN_FIND);
            ASSERT_FALSE(Listed(dialog).isEmpty());
            ExpectWhole(dialog);
            EXPECT_FALSE(
                uitest::SaveScreenshot(*dialog.GetSafeHwnd(), "plan_dialog_x" + scale).isEmpty());
            uitest::SetText(dialog, IDC_PLAN_FIN, "25");
            uitest::Click(dialog, IDC_PLAN_FIND);
            ExpectWhole(dialog);
            EXPECT_FALSE(
                uitest::SaveScreenshot(*dialog.GetSafeHwnd(), "plan_dialog_no_lock_x" + scale)
                    .isEmpty());
            uitest::Click(dialog, IDCANCEL);
        });
    });
}

} // namespace
} // namespace dialogtest
