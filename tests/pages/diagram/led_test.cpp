// SPDX-License-Identifier: MIT
// The lamp as the user sees it: colours and shapes read back from grabbed pictures.
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include "framework/afx.h"
#include "pages/diagram/led.h"
#include "tests/support/ui/paint_counter.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

// Checks a lamp's colours, shapes, text position and repaints by grabbing its picture and reading
// single pixels. LedDialog holds five lamps, bound by control id and configured as the dialog
// opens, the last with codes outside the named ones. WithLamps runs each test body inside that
// dialog's modal loop and then ends it, so every test starts with fresh, unlit lamps.
enum { IDC_RED = 201, IDC_GREEN = 202, IDC_SQUARE = 203, IDC_TEXT = 204, IDC_ODD = 205 };

const DialogTemplate& LedTemplate() {
    using K = ControlKind;
    static const DialogTemplate tmpl{
        900,
        "Lamps",
        200,
        80,
        "MS Sans Serif",
        8,
        {
            {K::TextLeft, IDC_RED, "", 5, 5, 14, 14},
            {K::TextLeft, IDC_GREEN, "", 25, 5, 11, 11},
            {K::TextLeft, IDC_SQUARE, "", 45, 5, 20, 20},
            {K::TextLeft, IDC_TEXT, "", 75, 5, 40, 40},
            {K::TextLeft, IDC_ODD, "", 125, 5, 14, 14},
        },
    };
    return tmpl;
}

class LedDialog : public CDialog {
public:
    LedDialog() : CDialog(LedTemplate(), QStringLiteral("LedDialog")) {}
    CLed red, green, square, text, odd;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_RED, red);
        DDX_Control(dx, IDC_GREEN, green);
        DDX_Control(dx, IDC_SQUARE, square);
        DDX_Control(dx, IDC_TEXT, text);
        DDX_Control(dx, IDC_ODD, odd);
    }
    bool OnInitDialog() override {
        // Has to come first: as in MFC, the base call runs DoDataExchange, which binds each lamp
        // to its control before Configure is called on it.
        CDialog::OnInitDialog();
        red.Configure(GetDlgItem(IDC_RED), LED_RED, LED_ROUND);
        green.Configure(GetDlgItem(IDC_GREEN), LED_GREEN, LED_ROUND);
        square.Configure(GetDlgItem(IDC_SQUARE), LED_BLUE, LED_SQUARE);
        text.Configure(GetDlgItem(IDC_TEXT), LED_YELLOW, LED_ROUND);
        odd.Configure(GetDlgItem(IDC_ODD), 77, 99);
        return true;
    }
};

// QWidget::grab renders the widget at once, so a new colour can be read straight after a turn
// without running the event loop. It also causes a paint, which matters when paints are counted.
QImage Grab(CLed& led) {
    return led.GetSafeHwnd()->grab().toImage();
}

QColor Centre(CLed& led) {
    const QImage image = Grab(led);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Where a lamp's text, drawn from its top, does not reach.
QColor BelowText(CLed& led) {
    // Positions come from the picture's own size; one 20 pixels high is read at row 15.
    const QImage image = Grab(led);
    return image.pixelColor(image.width() / 2, image.height() * 3 / 4);
}

class LedTest : public ::testing::Test {
protected:
    // Runs body inside the dialog's modal loop, with the lamps configured and shown.
    void WithLamps(const std::function<void(LedDialog&)>& body) {
        LedDialog dialog;
        // The handler is set before DoModal because DoModal does not return until the dialog ends.
        // A fatal assertion in body leaves only body, so EndDialog still runs and the loop cannot
        // hang.
        seams.OnNextModal([&](CWnd&) {
            body(dialog);
            dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
    }
    uitest::SeamRecorder seams;
};

TEST_F(LedTest, ColoursLitAndUnlit) {
    WithLamps([](LedDialog& d) {
        struct Case {
            CLed* led;
            QColor unlit, lit;
        };
        const Case cases[] = {
            // The red-coded lamp is green while there is no error.
            {&d.red, QColor(0, 250, 0), QColor(250, 0, 0)},
            {&d.green, QColor(0, 128, 0), QColor(0, 250, 0)},
            {&d.square, QColor(0, 0, 150), QColor(0, 0, 250)},
            {&d.text, QColor(150, 150, 0), QColor(200, 200, 0)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.led->GetDlgCtrlID());
            EXPECT_EQ(Centre(*c.led), c.unlit);
            c.led->TurnOn();
            EXPECT_EQ(Centre(*c.led), c.lit);
            c.led->TurnOff();
            EXPECT_EQ(Centre(*c.led), c.unlit);
        }
    });
}

TEST_F(LedTest, RoundLampHasAGreyRimAndSquareOneASunkenBorder) {
    WithLamps([](LedDialog& d) {
        // Lit, so that the fill is red and the corner checks below can tell it from the
        // background.
        d.red.TurnOn();
        const QImage round = Grab(d.red);
        const int midY = round.height() / 2;
        EXPECT_EQ(round.pixelColor(1, midY), QColor(160, 160, 160));
        EXPECT_EQ(round.pixelColor(round.width() - 2, midY), QColor(160, 160, 160));
        // Outside the ellipse the corner stays background.
        EXPECT_NE(round.pixelColor(0, 0), QColor(250, 0, 0));
        EXPECT_NE(round.pixelColor(0, 0), QColor(160, 160, 160));

        const QImage square = Grab(d.square);
        const int w = square.width(), h = square.height();
        // The left and top edges are dark and the right and bottom ones light, which makes the
        // square look sunken. The border is one pixel wide, as (1, 1) already has the unlit fill.
        EXPECT_EQ(square.pixelColor(0, h / 2), QColor(128, 128, 128));
        EXPECT_EQ(square.pixelColor(w / 2, 0), QColor(128, 128, 128));
        EXPECT_EQ(square.pixelColor(w - 1, h / 2), QColor(192, 192, 192));
        EXPECT_EQ(square.pixelColor(w / 2, h - 1), QColor(192, 192, 192));
        EXPECT_EQ(square.pixelColor(1, 1), QColor(0, 0, 150));
    });
}

TEST_F(LedTest, TextIsCentredAcrossAndStartsAtTheTop) {
    WithLamps([](LedDialog& d) {
        d.text.TurnOn();
        // Both pictures are taken with the lamp lit, so the pixels that differ between them are
        // the text alone.
        const QImage blank = Grab(d.text);
        d.text.m_text = QStringLiteral("10");
        d.text.TurnOn();
        const QImage withText = Grab(d.text);
        // The box starts inside out, so the first differing pixel sets all four sides. If none
        // differs, right stays at -1 and the assertion below stops the test.
        int left = withText.width(), right = -1, top = withText.height(), bottom = -1;
        for (int y = 0; y < withText.height(); ++y) {
            for (int x = 0; x < withText.width(); ++x) {
                if (withText.pixel(x, y) != blank.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, 0) << "no text drawn";
        EXPECT_LE(top, 4);
        EXPECT_LT(bottom, withText.height() / 2);
        // Compares the left margin with the right one. In a picture 70 wide with text in columns
        // 30 to 39, both are 30; up to 3 pixels of difference is accepted.
        EXPECT_NEAR(left, withText.width() - 1 - right, 3);
    });
}

TEST_F(LedTest, ATurnRepaintsOnlyWhatChanges) {
    WithLamps([](LedDialog& d) {
        uitest::PumpEvents(20); // the first exposure's paint
        uitest::PaintCounter counter(d.green.GetSafeHwnd());
        struct Step {
            const char* what;
            bool on;
            const char* text;
            int repaints;
            QColor centre;
        };
        // The steps build on each other: each repaint count depends on the state and text the step
        // before left behind. A repaint is due when either of them changes.
        const Step steps[] = {
            {"turned on", true, "", 1, QColor(0, 250, 0)},
            {"on again", true, "", 0, QColor(0, 250, 0)},
            {"off", false, "", 1, QColor(0, 128, 0)},
            {"off again", false, "", 0, QColor(0, 128, 0)},
            {"off with a new text", false, "7", 1, QColor(0, 128, 0)},
            {"off, same text", false, "7", 0, QColor(0, 128, 0)},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            // Taken anew for each step, because the grab at the end of the previous step raised
            // the count too.
            const int before = counter.paints;
            // Set before the turn, since it is the turn that notices a new text and asks for the
            // repaint.
            d.green.m_text = QString::fromLatin1(step.text);
            step.on ? d.green.TurnOn() : d.green.TurnOff();
            // The repaint arrives through the event loop, so the count is read only after events
            // have run.
            uitest::PumpEvents(20);
            EXPECT_EQ(counter.paints - before, step.repaints);
            EXPECT_EQ(d.green.IsOn(), step.on);
            EXPECT_EQ(BelowText(d.green), step.centre); // grabbing paints too, after the count
        }
        // On and off again before the repaint: it shows the last state, once.
        d.green.TurnOn();
        d.green.TurnOff();
        uitest::PumpEvents(20);
        // The text is still 7 from the last step, so the colour is read below it and not at the
        // centre.
        EXPECT_EQ(BelowText(d.green), QColor(0, 128, 0));
    });
}

TEST_F(LedTest, UnknownCodesDrawAGreyRoundLamp) {
    WithLamps([](LedDialog& d) {
        // The unknown colour still has two states, a darker grey when off and a lighter one when
        // on, and the unknown shape gets the same rim as a round lamp.
        EXPECT_EQ(Centre(d.odd), QColor(128, 128, 128));
        d.odd.TurnOn();
        EXPECT_EQ(Centre(d.odd), QColor(224, 224, 224));
        const QImage image = Grab(d.odd);
        EXPECT_EQ(image.pixelColor(1, image.height() / 2), QColor(160, 160, 160));
    });
}

} // namespace
