// SPDX-License-Identifier: MIT
// The page without a mouse: the Tab order, the switch pictures worked by the keyboard and by the
// accessibility action, and what assistive tools are told about the lamps as the board changes.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <string>

#include "framework/seams.h"
#include "resources/dialogs_ids.h"
#include "resources/orvane_ids.h"
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/ui/ui.h"

namespace diagramtest {
namespace {

class AccessTest : public DiagramTest {
protected:
    void SetUp() override {
        CurrentSeams().sleep = [](int) {};
    }
};

QAccessibleInterface* Accessible(const COrvane& page, int id) {
    return QAccessible::queryAccessibleInterface(uitest::Control(page, id));
}

// The window's focus, whether or not the window system has made the window active.
QWidget* Focused(const COrvane& page) {
    return page.GetSafeHwnd() ? page.GetSafeHwnd()->window()->focusWidget() : nullptr;
}

int FocusedId(const COrvane& page) {
    QWidget* focused = Focused(page);
    return focused ? focused->objectName().toInt() : 0;
}

// Tab from the page's first control round the whole sheet: the template's controls in their
// order, then the switch pictures shown, then the planner's and the recorder's buttons added after
// them, then the sheet's buttons; never a hidden control.
TEST_F(AccessTest, TabGoesThroughTheControlsThenTheShownSwitchesThenTheSheet) {
    StartBoard();
    InSheet([&] {
        EXPECT_EQ(FocusedId(page), IDC_FREQ_IN) << "the page's first control has the focus";
        std::vector<int> order;
        for (int i = 0; i < 40; ++i) {
            QWidget* focused = Focused(page);
            ASSERT_NE(focused, nullptr);
            EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
            order.push_back(FocusedId(page));
            uitest::PressKey(page, Qt::Key_Tab);
            if (FocusedId(page) == IDC_FREQ_IN)
                break;
        }
        const std::vector<int> expected = {IDC_FREQ_IN,
                                           IDC_DIVIDER_M,
                                           IDC_DIVIDER_N,
                                           IDC_PLL_SETTINGS,
                                           IDC_DIVIDER_P1,
                                           IDC_DIVIDER_P0,
                                           IDC_FREQ_OUT10,
                                           IDC_FREQ_OUT_P1,
                                           IDC_FREQ_OUT_P0,
                                           IDC_FORCE_PLL_LOCK,
                                           IDC_POWER_ON,
                                           IDC_I2C_ON,
                                           IDC_PLAN,
                                           IDC_RECORD,
                                           IDOK,
                                           IDCANCEL,
                                           0 /* the tabs */};
        EXPECT_EQ(order, expected);
    });
}

// Each way of working the power switch shown off sends the board what the mouse click sends.
TEST_F(AccessTest, EveryWayOfPressingThePowerSwitchRunsTheClicksSequence) {
    struct Way {
        const char* name;
        std::function<void(TickablePage&)> press;
        bool keepsFocus;
    };
    const Way ways[] = {
        {"mouse", [](TickablePage& p) { uitest::Click(p, IDC_POWER_OFF); }, false},
        {"Space", [](TickablePage& p) { uitest::PressKey(p, Qt::Key_Space); }, true},
        {"Enter", [](TickablePage& p) { uitest::PressKey(p, Qt::Key_Return); }, true},
        {"accessibility action",
         [](TickablePage& p) {
             QAccessibleInterface* power = Accessible(p, IDC_POWER_OFF);
             ASSERT_NE(power->actionInterface(), nullptr);
             power->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
             uitest::PumpEvents(100);
         },
         true},
    };
    std::vector<Req> byMouse;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        boardsim::BoardOptions options;
        options.powered = false;
        options.i2cClosed = false;
        StartBoard(options);
        TickablePage fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            uitest::Control(fresh, IDC_POWER_OFF)->setFocus(Qt::TabFocusReason);
            board().clearLog();
            way.press(fresh);
            EXPECT_TRUE(board().powered());
            EXPECT_TRUE(uitest::IsShown(fresh, IDC_POWER_ON));
            const std::vector<Req> requests = Requests(board().log());
            EXPECT_GE(requests.size(), 15u);
            if (byMouse.empty())
                byMouse = requests;
            else
                EXPECT_EQ(requests, byMouse);
            // The switch keeps the focus as its picture changes.
            if (way.keepsFocus) {
                EXPECT_EQ(FocusedId(fresh), IDC_POWER_ON);
            }
        });
        TearDown();
    }
}

// Not shown, a picture takes no click, from the keyboard or the action; nor does the page
// while a modal dialog is in front of it.
TEST_F(AccessTest, AHiddenSwitchOrOneBehindAModalDialogIsNotPressed) {
    StartBoard();
    InSheet([&] {
        board().clearLog();
        Accessible(page, IDC_POWER_OFF)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        uitest::PumpEvents(100);
        EXPECT_TRUE(Requests(board().log()).empty());
        EXPECT_TRUE(board().powered());

        seams.OnNextModal([&](CWnd& dialog) {
            Accessible(page, IDC_POWER_ON)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::toggleAction());
            uitest::PumpEvents(100);
            uitest::PressKey(dialog, Qt::Key_Escape);
        });
        uitest::Click(page, IDC_DIVIDER_M);
        uitest::PumpEvents(50);
        EXPECT_TRUE(board().powered());
        EXPECT_TRUE(uitest::IsShown(page, IDC_POWER_ON));
    });
}

// A dialog opens from the keyboard with the focus on its first control, and Escape closes it.
TEST_F(AccessTest, ADividerDialogOpensAndClosesFromTheKeyboard) {
    StartBoard();
    InSheet([&] {
        uitest::Control(page, IDC_DIVIDER_M)->setFocus(Qt::TabFocusReason);
        QString focusedInDialog;
        seams.OnNextModal([&](CWnd& dialog) {
            QWidget* focused = dialog.GetSafeHwnd()->focusWidget();
            // A combo box's edit field holds the focus for it.
            while (focused && focused->objectName().isEmpty())
                focused = focused->parentWidget();
            focusedInDialog = focused ? focused->objectName() : QString();
            uitest::PressKey(dialog, Qt::Key_Escape);
        });
        uitest::PressKey(page, Qt::Key_Space);
        EXPECT_EQ(seams.modalRuns.back(), "CDividerMDlg");
        EXPECT_EQ(focusedInDialog, QString::number(IDC_DIVIDER_LIST));
        EXPECT_TRUE(page.m_polling);
        EXPECT_EQ(FocusedId(page), IDC_DIVIDER_M);
    });
}

// The switch looks as it always did until Tab reaches it; then a focus frame shows where the
// keyboard is, and goes with the focus.
TEST_F(AccessTest, ASwitchShowsTheFocusOnlyWhileItHasIt) {
    StartBoard();
    InSheet([&] {
        // Only the active window shows where its focus is.
        page.GetSafeHwnd()->window()->activateWindow();
        uitest::PumpEvents(50);
        ASSERT_TRUE(page.GetSafeHwnd()->isActiveWindow());
        QWidget* power = uitest::Control(page, IDC_POWER_ON);
        const QImage before = power->grab().toImage();
        // As every control, it shows a focus frame once the keyboard moves the focus.
        uitest::Control(page, IDC_FORCE_PLL_LOCK)->setFocus(Qt::TabFocusReason);
        uitest::PressKey(page, Qt::Key_Tab);
        ASSERT_EQ(FocusedId(page), IDC_POWER_ON);
        const QImage focused = power->grab().toImage();
        uitest::Control(page, IDC_FREQ_IN)->setFocus(Qt::TabFocusReason);
        const QImage after = power->grab().toImage();
        EXPECT_NE(focused, before);
        EXPECT_EQ(after, before);
        power->setFocus(Qt::TabFocusReason);
        uitest::PumpEvents(20);
        uitest::SaveScreenshot(*page.GetSafeHwnd()->window(), "orvane_focus_on_power_switch");
    });
}

// What a screen reader is told of the lamps, switches and boxes, and that the lamps follow the
// board (that the bus hears of each change is tests/a11y's).
TEST_F(AccessTest, LampsSayWhatTheyShowAndFollowTheBoard) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        struct Told {
            int id;
            QAccessible::Role role;
            const char* name;
            bool checked;
        };
        const Told told[] = {
            {IDC_USB_ERROR_LED, QAccessible::StaticText, "USB communication error: no error",
             false},
            {IDC_I2C_ERROR_LED, QAccessible::StaticText, "I2C communication error: no error",
             false},
            {IDC_PLL_LOCK_LED, QAccessible::StaticText, "PLL lock: locked", true},
            {IDC_OUTPUT4_LED, QAccessible::StaticText, "Output 4: enabled", true},
            {IDC_VDD1_LIT, QAccessible::StaticText, "VDD1: on", true},
            {IDC_AVDD_DARK, QAccessible::StaticText, "AVDD: off", false},
            {IDC_POWER_ON, QAccessible::CheckBox, "1.8 V power on board", true},
            {IDC_I2C_OFF, QAccessible::CheckBox, "I2C", false},
            {IDC_BLOCK_DIAGRAM, QAccessible::Graphic, "Clock synthesizer block diagram", false},
            {IDC_FREQ_OUT_P0, QAccessible::EditableText, "Frequency Out P0 (Mhz)", false},
        };
        for (const Told& t : told) {
            SCOPED_TRACE(t.name);
            QAccessibleInterface* iface = Accessible(page, t.id);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->role(), t.role);
            EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), t.name);
            EXPECT_EQ(iface->state().checked, t.checked);
        }
        EXPECT_TRUE(Accessible(page, IDC_FREQ_OUT_P0)->state().readOnly);
        EXPECT_FALSE(Accessible(page, IDC_FREQ_IN)->state().readOnly);
        EXPECT_EQ(Accessible(page, IDC_FREQ_IN)->text(QAccessible::Name), "Frequency IN (Mhz)");

        board().unplug();
        page.Tick();
        EXPECT_EQ(Accessible(page, IDC_USB_ERROR_LED)->text(QAccessible::Name),
                  "USB communication error: error");
        EXPECT_TRUE(Accessible(page, IDC_USB_ERROR_LED)->state().checked);
    });
}

// The notifications that appear for assistive tools, by their text: each time one is shown.
// (Offscreen, Qt sends no accessibility events; tests/a11y hears them on the real bus.)
class HeardEvents : public QObject {
public:
    HeardEvents() { qApp->installEventFilter(this); }
    ~HeardEvents() override { qApp->removeEventFilter(this); }
    std::vector<QString> notifications;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show || !object->isWidgetType())
            return false;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        if (iface && iface->role() == QAccessible::Notification) {
            notifications.push_back(iface->text(QAccessible::Name));
            EXPECT_FALSE(static_cast<QWidget*>(object)->focusPolicy() & Qt::TabFocus);
        }
        return false;
    }
};

// The board's events are told once each, as they happen, and the focus stays where it was:
// the board going and coming back, the PLL losing its lock, a VCO warning appearing.
TEST_F(AccessTest, BoardEventsAreAnnouncedOnceEachWithoutTakingTheFocus) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        HeardEvents heard;
        uitest::Control(page, IDC_DIVIDER_M)->setFocus(Qt::TabFocusReason);
        const auto focusAndNews = [&](const std::vector<QString>& news) {
            uitest::PumpEvents(10);
            EXPECT_EQ(FocusedId(page), IDC_DIVIDER_M);
            EXPECT_EQ(heard.notifications, news);
            heard.notifications.clear();
        };
        page.Tick();
        focusAndNews({});

        board().unplug();
        page.Tick();
        page.Tick();
        const QString lost =
            QString(COrvane::kBoardLostNews) + " " + uitest::Text(page, IDC_NO_BOARD_HINT);
        focusAndNews({lost});
        board().plug();
        page.Tick();
        page.Tick();
        focusAndNews({COrvane::kBoardBackNews});

        // PLL Enable off: the lock goes at the next refresh.
        auto regs = board().registers();
        regs[7] &= 0x7f;
        board().setRegisters(regs);
        page.Tick();
        page.Tick();
        focusAndNews({COrvane::kLockLostNews});

        regs[7] |= 0x80;
        board().setRegisters(regs);
        uitest::SetText(page, IDC_FREQ_IN, "100");
        uitest::Control(page, IDC_DIVIDER_M)->setFocus(Qt::TabFocusReason);
        page.Tick();
        page.Tick();
        const QString warning = uitest::Text(page, IDC_VCO_WARNING);
        focusAndNews({warning});
        EXPECT_TRUE(warning.startsWith("VCO 2.000 GHz"));

        // Two pieces of news from one tick are one notification, in order.
        board().unplug();
        page.Tick();
        uitest::PumpEvents(10);
        board().plug();
        heard.notifications.clear();
        page.Tick();
        focusAndNews({QString(COrvane::kBoardBackNews) + " " + warning});
    });
}

// Before the first refresh nothing has been read: the lamps are told by their names alone,
// one picture of each supply lamp, and the error lamps' own labels are not told again.
TEST_F(AccessTest, LampsTellNoStateBeforeTheFirstRefreshAndErrorLampsAreReadOnce) {
    StartBoard();
    InSheet([&] {
        const struct {
            int id;
            const char* before;
            const char* after;
        } lamps[] = {
            {IDC_PLL_LOCK_LED, "PLL lock", "PLL lock: locked"},
            {IDC_OUTPUT10_LED, "Output 10", "Output 10: enabled"},
            {IDC_USB_ERROR_LED, "USB communication error", "USB communication error: no error"},
            {IDC_VDD1_DARK, "VDD1", "VDD1: off"},
        };
        for (const auto& lamp : lamps) {
            SCOPED_TRACE(lamp.before);
            EXPECT_EQ(Accessible(page, lamp.id)->text(QAccessible::Name), lamp.before);
            EXPECT_FALSE(Accessible(page, lamp.id)->state().checked);
        }
        EXPECT_TRUE(Accessible(page, IDC_VDD1_LIT)->state().invisible) << "one VDD1 told";
        page.Tick();
        for (const auto& lamp : lamps)
            EXPECT_EQ(Accessible(page, lamp.id)->text(QAccessible::Name), lamp.after);
        EXPECT_FALSE(Accessible(page, IDC_VDD1_LIT)->state().invisible);

        // The label the error lamp sits in says what the lamp's name says.
        int spokenOnce = 0;
        for (QWidget* w : page.GetSafeHwnd()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            const QString name = iface ? iface->text(QAccessible::Name) : QString();
            if (name == "USB communication error." || name == "I2C communication error.") {
                EXPECT_TRUE(iface->state().invisible) << name.toStdString();
                ++spokenOnce;
            }
        }
        EXPECT_EQ(spokenOnce, 2);
    });
}

} // namespace
} // namespace diagramtest
