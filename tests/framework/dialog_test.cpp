// SPDX-License-Identifier: MIT
// Modal dialogs built from a template: what DoModal returns for each way out, routing of clicks
// and list choices, timers inside modal loops, placement in dialog units, names.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/dialog_units.h"
#include "tests/framework/test_dialog.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

using uitest::SeamRecorder;

// Each way out of a dialog, and the code DoModal returns for it.
TEST(Dialog, EveryWayOutReturnsItsCode) {
    struct Case {
        const char* name;
        std::function<void(TestDialog&)> act;
        int result;
    };
    const Case cases[] = {
        {"OK button", [](TestDialog& d) { uitest::Click(d, IDOK); }, IDOK},
        {"Cancel button", [](TestDialog& d) { uitest::Click(d, IDCANCEL); }, IDCANCEL},
        {"Enter in an edit",
         [](TestDialog& d) {
             uitest::Control(d, IDC_NAME)->setFocus();
             uitest::PressKey(d, Qt::Key_Return);
         },
         IDOK},
        {"Escape", [](TestDialog& d) { uitest::PressKey(d, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](TestDialog& d) { uitest::CloseWindow(d); }, IDCANCEL},
        {"EndDialog", [](TestDialog& d) { d.EndDialog(42); }, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamRecorder seams;
        TestDialog dialog;
        seams.OnNextModal([&](CWnd&) { c.act(dialog); });
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
        EXPECT_EQ(seams.modalRuns, std::vector<QString>{QStringLiteral("TestDialog")});
    }
}

// A modal dialog's title bar carries only its close box: no maximise for a fixed layout, no
// minimise for a window that holds the rest of the program still.
TEST(Dialog, TitleBarOffersOnlyClose) {
    SeamRecorder seams;
    TestDialog dialog;
    Qt::WindowFlags flags;
    seams.OnNextModal([&](CWnd&) {
        flags = dialog.GetSafeHwnd()->windowFlags();
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
}

// Enter on a focused push button presses that button, not the default one.
TEST(Dialog, EnterOnAFocusedButtonPressesIt) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::Control(dialog, IDC_COUNT)->setFocus();
        uitest::PressKey(dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog.GetSafeHwnd()->isVisible());
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.countClicks, 1);
    EXPECT_EQ(dialog.okCount, 0);
}

// Without a default button Enter still means OK.
TEST(Dialog, EnterWithoutADefaultButtonRunsOnOk) {
    static const DialogTemplate bare{9002,
                                     "Bare",
                                     100,
                                     40,
                                     "MS Sans Serif",
                                     8,
                                     {{ControlKind::Edit, IDC_NAME, "", 4, 4, 60, 12}}};
    SeamRecorder seams;
    TestDialog dialog(bare);
    seams.OnNextModal([&](CWnd&) { uitest::PressKey(dialog, Qt::Key_Enter); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.okCount, 1);
}

TEST(Dialog, EndDialogDuringInitialisationSkipsTheModalRun) {
    SeamRecorder seams;
    TestDialog dialog;
    dialog.onInit = [](TestDialog& d) { d.EndDialog(IDOK); };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(seams.modalRuns.empty());
}

TEST(Dialog, ClicksReachTheirHandlers) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::Click(dialog, IDC_COUNT);
        uitest::Click(dialog, IDC_COUNT);
        uitest::Click(dialog, IDC_PICTURE);
        // Under a group box and a text: neither takes the click.
        uitest::Click(dialog, IDC_COVERED);
        // A hidden picture cannot be clicked; the helper refuses, as the screen would.
        dialog.GetDlgItem(IDC_PICTURE)->ShowWindow(SW_HIDE);
        EXPECT_FALSE(uitest::IsShown(dialog, IDC_PICTURE));
        dialog.GetDlgItem(IDC_PICTURE)->ShowWindow(SW_SHOW);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.countClicks, 2);
    EXPECT_EQ(dialog.pictureClicks, 1);
    EXPECT_EQ(dialog.coveredClicks, 1);
}

TEST(Dialog, ComboBoxSelectsNothingUntilTold) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        CComboBox& list = dialog.m_list;
        for (const char* text : {"1", "2", "4", "8"})
            list.AddString(QString::fromLatin1(text));
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_EQ(list.GetCurSel(), -1);
        EXPECT_EQ(list.GetWindowText(), "");
        EXPECT_EQ(list.SetCurSel(2), 2);
        EXPECT_EQ(list.GetWindowText(), "4");
        EXPECT_EQ(list.GetLBText(3), "8");
        EXPECT_EQ(list.GetLBText(4), "");
        for (int beyond : {-1, 4, 100}) {
            list.SetCurSel(1);
            EXPECT_EQ(list.SetCurSel(beyond), CB_ERR);
            EXPECT_EQ(list.GetCurSel(), -1);
            EXPECT_EQ(list.GetWindowText(), "");
        }
        // The user picks from the list: one notification, with the selection already made.
        uitest::PickEntry(dialog, IDC_LIST, 3);
        EXPECT_EQ(dialog.picks, std::vector<int>{3});
        EXPECT_EQ(list.GetWindowText(), "8");
        list.ResetContent();
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.GetWindowText(), "");
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    // Setting the selection from code sends no notification.
    EXPECT_EQ(dialog.picks.size(), 1u);
}

// The dropped list is as wide as its widest entry needs, never narrower than the box: no entry
// is cut with an ellipsis.
TEST(Dialog, DroppedListShowsItsWidestEntryWhole) {
    SeamRecorder seams;
    TestDialog dialog;
    const QString longest = QStringLiteral("An entry far wider than its box: R=2490 C2=0.24nf");
    seams.OnNextModal([&](CWnd&) {
        dialog.m_list.AddString(QStringLiteral("short"));
        dialog.m_list.AddString(longest);
        auto* combo = uitest::ControlAs<QComboBox>(dialog, IDC_LIST);
        ASSERT_NE(combo, nullptr);
        ASSERT_LT(combo->width(), combo->fontMetrics().horizontalAdvance(longest));
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        EXPECT_GE(list->width(), combo->width());
        const uitest::EntryInk ink =
            uitest::ListEntryInk(*list, list->model()->index(1, 0), longest);
        EXPECT_GE(ink.shown + 2, ink.whole);
        combo->hidePopup();
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

TEST(Dialog, ProgressPositionStaysInRange) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        CProgressCtrl& bar = dialog.m_progress;
        EXPECT_EQ(bar.GetPos(), 0);
        bar.SetRange(0, 100);
        EXPECT_EQ(bar.SetPos(33), 0);
        EXPECT_EQ(bar.SetPos(150), 33);
        EXPECT_EQ(bar.GetPos(), 100);
        bar.SetPos(-5);
        EXPECT_EQ(bar.GetPos(), 0);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

// GetDlgItem gives the bound object, or a handle of the control's own class.
TEST(Dialog, DlgItemHandlesHaveTheControlsClass) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        EXPECT_EQ(dialog.GetDlgItem(IDC_LIST), &dialog.m_list);
        auto* flag = dynamic_cast<CButton*>(dialog.GetDlgItem(IDC_FLAG));
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->GetCheck(), BST_CHECKED);
        flag->SetCheck(BST_UNCHECKED);
        EXPECT_FALSE(uitest::IsChecked(dialog, IDC_FLAG));
        EXPECT_EQ(dialog.GetDlgItem(IDC_FLAG), flag);
        EXPECT_NE(dynamic_cast<CStatic*>(dialog.GetDlgItem(IDC_PICTURE)), nullptr);
        EXPECT_NE(dynamic_cast<CProgressCtrl*>(dialog.GetDlgItem(IDC_PROGRESS)), nullptr);
        EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
        CWnd* label = dialog.GetDlgItem(IDC_LABEL);
        label->SetWindowText(QStringLiteral("two\nlines"));
        EXPECT_EQ(uitest::Text(dialog, IDC_LABEL), "two\nlines");
        EXPECT_EQ(label->GetDlgCtrlID(), IDC_LABEL);
        dialog.GetDlgItem(IDC_COUNT)->EnableWindow(false);
        EXPECT_FALSE(dialog.GetDlgItem(IDC_COUNT)->IsWindowEnabled());
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

// Timers go on inside the dialog's modal loop and inside a real message box opened from it.
TEST(Dialog, TimersFireInsideModalLoops) {
    SeamRecorder seams;
    CurrentSeams().messageBox = [](const QString& text, unsigned type) {
        // The real box; a timer closes it.
        QTimer::singleShot(300, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        ResetSeams();
        return AfxMessageBox(text, type);
    };
    TestDialog dialog;
    dialog.onInit = [](TestDialog& d) { EXPECT_TRUE(d.SetTimer(7, 20)); };
    std::size_t beforeBox = 0;
    std::size_t afterBox = 0;
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(150);
        beforeBox = dialog.ticks.size();
        EXPECT_EQ(AfxMessageBox(QStringLiteral("Wait")), IDOK);
        afterBox = dialog.ticks.size();
        EXPECT_TRUE(dialog.KillTimer(7));
        const std::size_t killed = dialog.ticks.size();
        uitest::PumpEvents(100);
        EXPECT_EQ(dialog.ticks.size(), killed);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_GE(beforeBox, 2u);
    EXPECT_GE(afterBox, beforeBox + 5);
    EXPECT_EQ(dialog.ticks.front(), 7);
    // The timer ended with the window.
    EXPECT_FALSE(dialog.SetTimer(7, 20));
}

TEST(DialogUnits, RoundHalfAwayFromZero) {
    const DialogBaseUnits base{6, 13};
    EXPECT_EQ(DialogUnitsToPixelsX(4, base), 6);
    EXPECT_EQ(DialogUnitsToPixelsX(3, base), 5); // 4.5
    EXPECT_EQ(DialogUnitsToPixelsX(1, base), 2); // 1.5
    EXPECT_EQ(DialogUnitsToPixelsY(8, base), 13);
    EXPECT_EQ(DialogUnitsToPixelsY(1, base), 2);     // 1.625
    EXPECT_EQ(DialogUnitsToPixelsY(3, base), 5);     // 4.875
    EXPECT_EQ(DialogUnitsToPixelsX(585, base), 878); // 877.5
}

// The dialog font has the metrics of the classic 8-point dialog font across: 6 pixels per
// average character at 96 dpi.
TEST(DialogUnits, DialogFontMeasuresLikeTheClassicOne) {
    const QFont font = DialogFont();
    if (QFontInfo(font).family() != QStringLiteral("Liberation Sans"))
        GTEST_SKIP() << "Liberation Sans is not installed";
    const DialogBaseUnits base = BaseUnits(font);
    EXPECT_EQ(base.x, 6);
    EXPECT_EQ(base.y, 12);
}

TEST(Dialog, PlacedInDialogUnitsAndNamedByIds) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        QWidget* host = dialog.GetSafeHwnd();
        const DialogBaseUnits base = BaseUnits(host->font());
        EXPECT_EQ(host->objectName(), "TestDialog");
        EXPECT_EQ(host->windowTitle(), "Test dialog");
        EXPECT_EQ(host->size(), DialogUnitsToPixels(QSize(200, 160), base));
        QWidget* first = uitest::Control(dialog, IDC_FIRST);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->geometry(), DialogUnitsToPixels(QRect(40, 24, 40, 12), base));
        EXPECT_EQ(first->font(), TemplateFont(TestTemplate()));
        // A combo box is one line high; its template height is the dropped list's.
        QWidget* list = uitest::Control(dialog, IDC_LIST);
        EXPECT_LT(list->height(), DialogUnitsToPixelsY(60, base));
        // Controls without an ID have no name.
        int unnamed = 0;
        for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            unnamed += child->objectName().isEmpty() ? 1 : 0;
        EXPECT_EQ(unnamed, 3);
        EXPECT_TRUE(qobject_cast<QPushButton*>(uitest::Control(dialog, IDOK))->isDefault());
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

// A static bound to an object that paints draws through it.
class Painted : public CStatic {
public:
    int paints = 0;
    bool OnPaint(QPainter& painter, const QRect& client) override {
        ++paints;
        painter.fillRect(client, QColor(0, 250, 0));
        return true;
    }
};

class PaintingDialog : public TestDialog {
public:
    Painted lamp;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        TestDialog::DoDataExchange(dx);
        DDX_Control(dx, IDC_LAMP, lamp);
    }
};

TEST(Dialog, OwnerDrawnStaticPaintsThroughItsObject) {
    SeamRecorder seams;
    PaintingDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(50); // until the window is on the screen
        QWidget* lamp = uitest::Control(dialog, IDC_LAMP);
        const QImage image = lamp->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0, 250, 0));
        const int before = dialog.lamp.paints;
        dialog.lamp.Invalidate();
        dialog.lamp.UpdateWindow();
        EXPECT_GT(dialog.lamp.paints, before);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

// The real Sleep in place of the recording one; the other seams stay the recorder's.
void UseRealSleep() {
    const Seams recorder = CurrentSeams();
    ResetSeams();
    const auto real = CurrentSeams().sleep;
    CurrentSeams() = recorder;
    CurrentSeams().sleep = real;
}

// Its first tick of timer 1 waits the way the board's power-up does, with a control waiting to
// be repainted.
class WaitingDialog : public PaintingDialog {
public:
    int depth = 0;
    int deepest = 0;
    int paintsInWait = -1;
    std::vector<int> ticksInWait;

protected:
    void OnTimer(int id) override {
        ++depth;
        deepest = std::max(deepest, depth);
        ticks.push_back(id);
        if (m_waiting)
            ticksInWait.push_back(id);
        if (id == 1 && paintsInWait < 0) {
            const int before = lamp.paints;
            lamp.Invalidate();
            m_waiting = true;
            Sleep(200);
            m_waiting = false;
            paintsInWait = lamp.paints - before;
        }
        --depth;
    }

private:
    bool m_waiting = false;
};

// A wait keeps the window painted, and no tick runs inside it: neither the waiting timer again
// nor another one.
TEST(Dialog, WaitsKeepPaintingAndHoldTicksOff) {
    SeamRecorder seams;
    UseRealSleep();
    WaitingDialog dialog;
    dialog.onInit = [](TestDialog& d) {
        d.SetTimer(1, 10);
        d.SetTimer(2, 10);
    };
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(400);
        dialog.KillTimer(1);
        dialog.KillTimer(2);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_GE(dialog.paintsInWait, 1) << "the invalidated control waited for the end of the wait";
    EXPECT_TRUE(dialog.ticksInWait.empty()) << dialog.ticksInWait.size() << " ticks inside it";
    EXPECT_EQ(dialog.deepest, 1);
    EXPECT_GT(std::count(dialog.ticks.begin(), dialog.ticks.end(), 2), 1) << "ticks go on after";
}

// A close request that arrives while a wait keeps the window painted (the close box pressed
// during a download) is refused: the window stays for the operation under way.
TEST(Dialog, CloseRequestDuringAWaitIsRefused) {
    SeamRecorder seams;
    UseRealSleep();
    TestDialog dialog;
    bool shownAfterWait = false;
    seams.OnNextModal([&](CWnd&) {
        QWidget* window = dialog.GetSafeHwnd();
        QTimer::singleShot(10, window, [window] { window->close(); });
        Sleep(100);
        shownAfterWait = window->isVisible();
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(shownAfterWait);
}

// A tick that takes longer than its period (a slow board) is followed by a period of rest, not
// by the next tick at once.
TEST(Dialog, ATickLongerThanItsPeriodIsNotFollowedAtOnce) {
    class SlowTick : public TestDialog {
    public:
        QElapsedTimer clock;
        std::vector<std::pair<qint64, qint64>> runs; // start, end
    protected:
        void OnTimer(int id) override {
            const qint64 start = clock.elapsed();
            if (runs.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            runs.emplace_back(start, clock.elapsed());
            TestDialog::OnTimer(id);
        }
    };
    SeamRecorder seams;
    SlowTick dialog;
    dialog.clock.start();
    dialog.onInit = [](TestDialog& d) { d.SetTimer(1, 100); };
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(450);
        dialog.KillTimer(1);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    ASSERT_GE(dialog.runs.size(), 2u);
    // Timers may come late on a busy machine, never early: half a period is a safe floor.
    EXPECT_GE(dialog.runs[1].first - dialog.runs[0].second, 50);
}

// The picture is rendered once per size and kept; a new picture must replace what is kept.
TEST(Dialog, PictureShowsTheLatestSvgSetOnIt) {
    SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(50);
        auto* picture = static_cast<CStatic*>(dialog.GetDlgItem(IDC_PICTURE));
        QWidget* widget = uitest::Control(dialog, IDC_PICTURE);
        const auto centre = [&] {
            const QImage image = widget->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2);
        };
        picture->SetPicture(":/pictures/lamp_dark.svg");
        const QColor dark = centre();
        picture->SetPicture(":/pictures/lamp_bright.svg");
        const QColor bright = centre();
        EXPECT_NE(dark, bright);
        EXPECT_GT(bright.green(), dark.green());
        picture->SetPicture(":/pictures/lamp_dark.svg");
        EXPECT_EQ(centre(), dark);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

} // namespace
