// SPDX-License-Identifier: MIT
// The property sheet: tabs, lazily created pages, leaving a page, OK / Apply / Cancel.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabWidget>

#include "framework/afx.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

using uitest::SeamRecorder;

// Drives a three-page property sheet through its modal loop and checks which pages are created,
// asked and told at each step. A test hands its clicks and checks to OnNextModal as a callback and
// then calls DoModal, so the callback must be registered first. TestPage counts the calls that
// reach it, and Sheet holds three such pages with the sheet they belong to. The counters live in
// the page objects, not in the windows, so they can still be read after DoModal has returned and
// the windows are gone.
constexpr int IDC_VALUE = 201;

// The templates are function-local statics, so the returned reference stays valid until the
// program ends. Beta is the widest (180) and gamma the tallest (100), so no single page sets both
// dimensions of the page area. All three use IDC_VALUE for their edit, so a lookup must start from
// the page, not from the sheet. A number other than 0 or 1 gives gamma.
const DialogTemplate& PageTemplate(int which) {
    static const DialogTemplate alpha{9101,
                                      "Alpha",
                                      150,
                                      80,
                                      "MS Sans Serif",
                                      8,
                                      {{ControlKind::Edit, IDC_VALUE, "", 10, 10, 40, 12}}};
    static const DialogTemplate beta{9102,
                                     "Beta",
                                     180,
                                     60,
                                     "MS Sans Serif",
                                     8,
                                     {{ControlKind::Edit, IDC_VALUE, "", 10, 10, 40, 12}}};
    static const DialogTemplate gamma{9103,
                                      "Gamma",
                                      100,
                                      100,
                                      "MS Sans Serif",
                                      8,
                                      {{ControlKind::Edit, IDC_VALUE, "", 10, 10, 40, 12}}};
    return which == 0 ? alpha : which == 1 ? beta : gamma;
}

// The overrides count before they do anything else, so an attempt that is then refused is counted
// too.
class TestPage : public CPropertyPage {
public:
    // The number also ends up in the window's object name: page 0 is found as "TestPage0".
    explicit TestPage(int which)
        : CPropertyPage(PageTemplate(which), QStringLiteral("TestPage%1").arg(which)) {}

    int m_value = 0;
    int inits = 0;
    int setActive = 0;
    int killActive = 0;
    int applies = 0;
    int cancels = 0;
    int ticks = 0;
    // The answer OnApply gives; set it to false to make this page hold the sheet open on OK.
    bool acceptApply = true;

protected:
    // The target is an int, so "x" or an empty edit fails the exchange; the tests use that to make
    // a page refuse to be left.
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_VALUE, m_value); }
    bool OnInitDialog() override {
        ++inits;
        CPropertyPage::OnInitDialog();
        // Started here, the timer exists only for pages that were really created, and ticks every
        // 20 ms from then on.
        SetTimer(1, 20);
        return true;
    }
    bool OnSetActive() override {
        ++setActive;
        return CPropertyPage::OnSetActive();
    }
    bool OnKillActive() override {
        ++killActive;
        // The base class's answer decides whether the page may be left; returning true here would
        // hide a failed exchange.
        return CPropertyPage::OnKillActive();
    }
    bool OnApply() override {
        ++applies;
        return acceptApply;
    }
    void OnCancel() override { ++cancels; }
    void OnTimer(int) override { ++ticks; }
};

// Members are destroyed in reverse order, so the sheet goes before the pages whose addresses it
// was given. Keep it declared last.
struct Sheet {
    TestPage a{0}, b{1}, c{2};
    CPropertySheet sheet{QStringLiteral("Sheet caption")};
    Sheet() {
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
    }
    // The cast gives null for anything but a QTabWidget, and current() uses the result unchecked,
    // so call both only while the sheet is open.
    QTabWidget* tabs() const {
        return qobject_cast<QTabWidget*>(uitest::Control(sheet, AFX_IDC_TAB_CONTROL));
    }
    int current() const { return tabs()->currentIndex(); }
    // The null test comes first so that this can also be asked when there is no window.
    bool open() const { return sheet.GetSafeHwnd() && sheet.GetSafeHwnd()->isVisible(); }
};

TEST(Sheet, TabsInOrderWithCaptionsAndOnlyTheFirstPageCreated) {
    SeamRecorder seams;
    Sheet s;
    seams.OnNextModal([&](CWnd&) {
        QWidget* host = s.sheet.GetSafeHwnd();
        EXPECT_EQ(host->objectName(), "CPropertySheet");
        EXPECT_EQ(host->windowTitle(), "Sheet caption");
        QTabWidget* tabs = s.tabs();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), "Alpha");
        EXPECT_EQ(tabs->tabText(1), "Beta");
        EXPECT_EQ(tabs->tabText(2), "Gamma");
        EXPECT_EQ(s.a.GetSafeHwnd()->objectName(), "TestPage0");
        EXPECT_EQ(s.b.GetSafeHwnd(), nullptr);
        EXPECT_EQ(s.c.GetSafeHwnd(), nullptr);
        // Every page fits: the page area is as large as the largest template.
        for (int i = 0; i < 3; ++i) {
            const QSize area = tabs->widget(i)->size();
            EXPECT_GE(area.width(), s.a.GetSafeHwnd()->width());
            EXPECT_GE(area.height(), s.a.GetSafeHwnd()->height());
        }
        uitest::ClickTab(s.sheet, 2);
        EXPECT_EQ(s.current(), 2);
        EXPECT_NE(s.c.GetSafeHwnd(), nullptr);
        // Going from tab 0 straight to tab 2 must not create the page between them.
        EXPECT_EQ(s.b.GetSafeHwnd(), nullptr);
        EXPECT_TRUE(s.c.GetSafeHwnd()->isVisible());
        EXPECT_FALSE(s.a.GetSafeHwnd()->isVisible());
        uitest::ClickTab(s.sheet, 0);
        uitest::ClickTab(s.sheet, 2);
    });
    s.sheet.DoModal();
    EXPECT_EQ(s.a.inits, 1);
    EXPECT_EQ(s.c.inits, 1);
    EXPECT_EQ(s.b.inits, 0);
    // The tabs visited are 0, 2, 0, 2: page a is shown at the start and on the return, and left
    // twice. Page c is still in front at the end, which gives it two activations as well.
    EXPECT_EQ(s.a.setActive, 2);
    EXPECT_EQ(s.c.setActive, 2);
    EXPECT_EQ(s.a.killActive, 2);
    // The windows end with the sheet.
    EXPECT_EQ(s.a.GetSafeHwnd(), nullptr);
    EXPECT_EQ(s.c.GetSafeHwnd(), nullptr);
}

TEST(Sheet, APageWhoseExchangeFailsKeepsTheUser) {
    SeamRecorder seams;
    Sheet s;
    seams.OnNextModal([&](CWnd&) {
        uitest::SetText(s.a, IDC_VALUE, QStringLiteral("x"));
        uitest::ClickTab(s.sheet, 1);
        EXPECT_EQ(s.current(), 0);
        EXPECT_EQ(s.sheet.GetActiveIndex(), 0);
        EXPECT_EQ(s.b.GetSafeHwnd(), nullptr);
        // Switching by code must pass the same check as a click on the tab.
        EXPECT_FALSE(s.sheet.SetActivePage(2));
        EXPECT_EQ(s.current(), 0);
        uitest::TypeText(s.a, IDC_VALUE, QStringLiteral("3"));
        uitest::ClickTab(s.sheet, 1);
        EXPECT_EQ(s.current(), 1);
    });
    s.sheet.DoModal();
    // One message for the refused click and one for the refused SetActivePage; the move after
    // typing 3 adds none.
    EXPECT_EQ(seams.messages.size(), 2u);
    EXPECT_EQ(s.a.m_value, 3);
    EXPECT_EQ(s.b.setActive, 1);
}

// OK asks the active page to let go, then every created page to apply, in tab order, and
// closes only when all accept; the first refusal ends the round.
TEST(Sheet, OkClosesOnlyWhenEveryCreatedPageApplies) {
    SeamRecorder seams;
    Sheet s;
    s.a.acceptApply = false;
    bool openAfterRefusal = false;
    seams.OnNextModal([&](CWnd&) {
        // Creates page b and leaves it in front, so that OK has two pages to ask while c stays
        // uncreated.
        uitest::ClickTab(s.sheet, 1);
        uitest::Click(s.sheet, IDOK);
        openAfterRefusal = s.open();
        EXPECT_EQ(s.a.applies, 1);
        // Page b is the active one, yet it is not asked: a comes first in tab order and its
        // refusal stops the round.
        EXPECT_EQ(s.b.applies, 0);
        // Enter anywhere is OK as well.
        uitest::Control(s.b, IDC_VALUE)->setFocus();
        uitest::PressKey(s.sheet, Qt::Key_Return);
        EXPECT_TRUE(s.open());
        EXPECT_EQ(s.a.applies, 2);
        s.a.acceptApply = true;
        uitest::PressKey(s.sheet, Qt::Key_Return);
    });
    EXPECT_EQ(s.sheet.DoModal(), IDOK);
    EXPECT_TRUE(openAfterRefusal);
    // Only the third round got past a, so b was asked once although OK was given three times.
    EXPECT_EQ(s.b.applies, 1);
    EXPECT_EQ(s.c.applies, 0); // never created
    EXPECT_EQ(s.a.cancels + s.b.cancels, 0);
}

TEST(Sheet, OkStaysWhenTheActivePageRefusesToLetGo) {
    SeamRecorder seams;
    Sheet s;
    seams.OnNextModal([&](CWnd&) {
        uitest::SetText(s.a, IDC_VALUE, QStringLiteral(""));
        uitest::Click(s.sheet, IDOK);
        EXPECT_TRUE(s.open());
        // The active page is asked to let go before any page applies, so a failed exchange leaves
        // the apply count at 0.
        EXPECT_EQ(s.a.applies, 0);
        uitest::Click(s.sheet, IDCANCEL);
    });
    EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
    // The message comes from OK alone; Cancel closes without another exchange of the still empty
    // edit.
    EXPECT_EQ(seams.messages.size(), 1u);
}

TEST(Sheet, CancelEscapeAndCloseBoxCloseAtOnce) {
    struct Case {
        const char* name;
        std::function<void(Sheet&)> act;
    };
    const Case cases[] = {
        {"Cancel", [](Sheet& s) { uitest::Click(s.sheet, IDCANCEL); }},
        {"Escape", [](Sheet& s) { uitest::PressKey(s.sheet, Qt::Key_Escape); }},
        {"close box", [](Sheet& s) { uitest::CloseWindow(s.sheet); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and sheet for each case, so that counts and messages start from zero.
        SeamRecorder seams;
        Sheet s;
        // If any of the three ways out asked the pages to apply, this refusal would keep the sheet
        // open.
        s.a.acceptApply = false;
        // Even a page with a bad value does not hold the sheet.
        seams.OnNextModal([&](CWnd&) {
            uitest::ClickTab(s.sheet, 1);
            uitest::SetText(s.b, IDC_VALUE, QStringLiteral("x"));
            c.act(s);
        });
        EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
        EXPECT_EQ(s.a.cancels, 1);
        EXPECT_EQ(s.b.cancels, 1);
        // Only pages that were created hear of the cancel; c was never visited.
        EXPECT_EQ(s.c.cancels, 0);
        EXPECT_EQ(s.a.applies + s.b.applies, 0);
        // The "x" in page b would raise a message if closing ran the exchange.
        EXPECT_TRUE(seams.messages.empty());
    }
}

TEST(Sheet, ApplyIsEnabledByAModifiedPageAndKeepsTheSheetOpen) {
    SeamRecorder seams;
    Sheet s;
    seams.OnNextModal([&](CWnd&) {
        QWidget* apply = uitest::Control(s.sheet, ID_APPLY_NOW);
        ASSERT_NE(apply, nullptr);
        EXPECT_FALSE(apply->isEnabled());
        s.a.SetModified(true);
        EXPECT_TRUE(apply->isEnabled());
        uitest::Click(s.sheet, ID_APPLY_NOW);
        EXPECT_TRUE(s.open());
        EXPECT_EQ(s.a.applies, 1);
        EXPECT_FALSE(apply->isEnabled());
        // Applying clears the page's own modified mark as well as disabling the button.
        EXPECT_FALSE(s.a.IsModified());
        uitest::Click(s.sheet, IDCANCEL);
    });
    s.sheet.DoModal();
}

// A page's timer runs while another tab is in front, and ends with the sheet.
TEST(Sheet, HiddenPagesKeepTheirTimers) {
    SeamRecorder seams;
    Sheet s;
    seams.OnNextModal([&](CWnd&) {
        uitest::ClickTab(s.sheet, 1);
        // Read after the tab change, so that only ticks of the hidden page are counted.
        const int before = s.a.ticks;
        uitest::PumpEvents(150);
        // At 20 ms a tick, 150 ms has room for about seven; asking for three leaves slack on a
        // busy machine.
        EXPECT_GE(s.a.ticks, before + 3);
        uitest::Click(s.sheet, IDCANCEL);
    });
    s.sheet.DoModal();
    const int atClose = s.a.ticks;
    // Long enough for about three more ticks if the timer had outlived the sheet.
    uitest::PumpEvents(60);
    EXPECT_EQ(s.a.ticks, atClose);
}

TEST(Sheet, SelectPageChoosesTheFirstTab) {
    SeamRecorder seams;
    TestPage a{0}, b{1};
    // The last argument is the zero-based index of the page to open with, so 1 means b, and a is
    // never created.
    CPropertySheet sheet(QStringLiteral("x"), nullptr, 1);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    seams.OnNextModal([&](CWnd&) {
        EXPECT_EQ(sheet.GetActivePage(), &b);
        EXPECT_EQ(a.GetSafeHwnd(), nullptr);
        sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_EQ(b.inits, 1);
    EXPECT_EQ(b.setActive, 1);
}

// The windows have a fixed layout: maximise would do nothing, so no title bar offers it. The
// customise hint must be set, else the X11 window manager is offered every function anyway.
TEST(Sheet, TitleBarOffersMinimiseAndCloseButNeverMaximise) {
    SeamRecorder seams;
    Sheet s;
    Qt::WindowFlags flags;
    seams.OnNextModal([&](CWnd&) {
        // Copied while the sheet is open, because its window cannot be asked after DoModal.
        flags = s.sheet.GetSafeHwnd()->windowFlags();
        s.sheet.EndDialog(IDCANCEL);
    });
    s.sheet.DoModal();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

} // namespace
