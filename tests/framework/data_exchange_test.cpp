// SPDX-License-Identifier: MIT
// Data exchange between members and controls, on the tests' own dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "tests/framework/test_dialog.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

using uitest::IsChecked;
using uitest::SeamRecorder;
using uitest::Text;

// Runs the dialog with body inside its modal loop, then cancels it if body left it open.
void RunDialog(SeamRecorder& seams, TestDialog& dialog, const std::function<void()>& body) {
    seams.OnNextModal([&](CWnd&) {
        body();
        if (dialog.GetSafeHwnd() && dialog.GetSafeHwnd()->isVisible())
            dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

TEST(DataExchange, FirstExchangeShowsTheMembers) {
    SeamRecorder seams;
    TestDialog dialog;
    RunDialog(seams, dialog, [&] {
        EXPECT_EQ(Text(dialog, IDC_NAME), "hello");
        EXPECT_EQ(Text(dialog, IDC_FIRST), "5");
        EXPECT_EQ(Text(dialog, IDC_SECOND), "7");
        EXPECT_TRUE(IsChecked(dialog, IDC_FLAG));
        EXPECT_FALSE(IsChecked(dialog, IDC_RADIO_A));
        EXPECT_FALSE(IsChecked(dialog, IDC_RADIO_B));
        EXPECT_TRUE(IsChecked(dialog, IDC_RADIO_C));
        // The check box after the radio group is not part of it.
        EXPECT_FALSE(IsChecked(dialog, IDC_AFTER));
    });
}

TEST(DataExchange, SavingTakesWhatTheUserEntered) {
    SeamRecorder seams;
    TestDialog dialog;
    RunDialog(seams, dialog, [&] {
        uitest::TypeText(dialog, IDC_NAME, QStringLiteral("Orvane 1"));
        uitest::TypeText(dialog, IDC_FIRST, QStringLiteral("12a3")); // digits only: "123"
        uitest::SetText(dialog, IDC_SECOND, QStringLiteral(" -42 "));
        uitest::Click(dialog, IDC_FLAG);
        uitest::Click(dialog, IDC_RADIO_A);
        uitest::Click(dialog, IDC_AFTER);
        EXPECT_TRUE(dialog.UpdateData(true));
    });
    EXPECT_EQ(dialog.m_name, "Orvane 1");
    EXPECT_EQ(dialog.m_first, 123);
    EXPECT_EQ(dialog.m_second, -42);
    EXPECT_EQ(dialog.m_flag, 0);
    EXPECT_EQ(dialog.m_radio, 0);
    EXPECT_EQ(dialog.m_after, 1);
    EXPECT_TRUE(seams.messages.empty());
}

// The exchange stops at the first edit that is not an integer: members before it take the new
// values, it and every later one keep theirs, the prompt is shown once and the focus is on it.
TEST(DataExchange, IntegerThatIsNotStopsTheExchangeThere) {
    for (const char* bad : {"abc", "", "1.5", "99999999999", "0x10"}) {
        SCOPED_TRACE(bad);
        SeamRecorder seams;
        TestDialog dialog;
        RunDialog(seams, dialog, [&] {
            uitest::TypeText(dialog, IDC_NAME, QStringLiteral("new"));
            uitest::TypeText(dialog, IDC_FIRST, QStringLiteral("12"));
            uitest::SetText(dialog, IDC_SECOND, QString::fromLatin1(bad));
            uitest::Click(dialog, IDC_FLAG);
            uitest::Click(dialog, IDC_RADIO_B);
            EXPECT_FALSE(dialog.UpdateData(true));
            QWidget* second = uitest::Control(dialog, IDC_SECOND);
            EXPECT_EQ(dialog.GetSafeHwnd()->focusWidget(), second);
        });
        EXPECT_EQ(dialog.m_name, "new");
        EXPECT_EQ(dialog.m_first, 12);
        EXPECT_EQ(dialog.m_second, 7);
        EXPECT_EQ(dialog.m_flag, 1);
        EXPECT_EQ(dialog.m_radio, 2);
        EXPECT_EQ(seams.messages, std::vector<QString>{QStringLiteral("Please enter an integer.")});
    }
}

TEST(DataExchange, OkWithABadIntegerKeepsTheDialogOpen) {
    SeamRecorder seams;
    TestDialog dialog;
    bool openAfterOk = false;
    RunDialog(seams, dialog, [&] {
        uitest::SetText(dialog, IDC_SECOND, QStringLiteral("x"));
        uitest::Click(dialog, IDOK);
        openAfterOk = dialog.GetSafeHwnd()->isVisible();
        uitest::TypeText(dialog, IDC_SECOND, QStringLiteral("8"));
        uitest::Click(dialog, IDOK);
    });
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(dialog.okCount, 2);
    EXPECT_EQ(dialog.m_second, 8);
    EXPECT_EQ(seams.messages.size(), 1u);
}

TEST(DataExchange, RadioGroupCanShowAndReportNoChoice) {
    SeamRecorder seams;
    TestDialog dialog;
    dialog.m_radio = -1;
    RunDialog(seams, dialog, [&] {
        for (int id : {IDC_RADIO_A, IDC_RADIO_B, IDC_RADIO_C}) {
            EXPECT_FALSE(IsChecked(dialog, id));
        }
        dialog.m_radio = 5;
        EXPECT_TRUE(dialog.UpdateData(true));
        EXPECT_EQ(dialog.m_radio, -1);
        dialog.m_radio = 1;
        dialog.UpdateData(false);
        EXPECT_TRUE(IsChecked(dialog, IDC_RADIO_B));
        // Back to none after a choice: an exclusive group would refuse this.
        dialog.m_radio = -1;
        dialog.UpdateData(false);
        EXPECT_FALSE(IsChecked(dialog, IDC_RADIO_B));
    });
}

TEST(DataExchange, UnknownControlIsNotedAndSkipped) {
    SeamRecorder seams;
    TestDialog dialog;
    dialog.extraIds = {999};
    RunDialog(seams, dialog, [&] { EXPECT_TRUE(dialog.UpdateData(true)); });
    EXPECT_EQ(dialog.UnknownControlIds(), std::vector<int>{999});
}

TEST(DataExchange, WithoutAWindowNothingIsExchanged) {
    TestDialog dialog;
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.m_first, 5);
}

} // namespace
