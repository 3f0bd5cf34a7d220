// SPDX-License-Identifier: MIT
// The block-diagram page as the user sees it, at the scale factor the test runs at (the
// program is registered once per factor from 1 to 2 in steps of 0.25): every text of the page
// fits its box, and a sunken box's text keeps clear of the box's frame.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <pyxalink/pyxalink.h>

#include "framework/dialog_units.h"
#include "model/register_image.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_template.h"
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/ui.h"

namespace diagramtest {
namespace {

class ScaledLook : public DiagramTest {
protected:
    // The text controls of the template with the widgets the page built for them.
    struct TextBox {
        const ControlTemplate* control;
        QLabel* label;
    };
    std::vector<TextBox> TextBoxes() const {
        const QWidget* window = page.GetSafeHwnd();
        const DialogBaseUnits base = BaseUnits(TemplateFont(OrvaneTemplate()));
        std::vector<TextBox> boxes;
        for (const ControlTemplate& c : OrvaneTemplate().controls) {
            // The lamps are text controls without a text.
            const bool text = c.kind == ControlKind::TextLeft ||
                              c.kind == ControlKind::TextCenter || c.kind == ControlKind::TextRight;
            if (!text || std::string_view(c.text).empty())
                continue;
            const QRect place = DialogUnitsToPixels(QRect(c.x, c.y, c.cx, c.cy), base);
            for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                if (label->geometry() == place && label->pixmap().isNull())
                    boxes.push_back({&c, label});
            }
        }
        return boxes;
    }

    // The line lies in free space: it covers no control of the page (the diagram picture is the
    // page's background).
    void ExpectCoversNoControl(const QWidget& line) const {
        for (QWidget* control :
             page.GetSafeHwnd()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control == &line || control == uitest::Control(page, IDC_BLOCK_DIAGRAM))
                continue;
            EXPECT_FALSE(control->geometry().intersects(line.geometry()))
                << "covers control " << control->objectName().toStdString() << " at "
                << control->x() << "," << control->y();
        }
    }

    // The text as laid out in the box fits it; in a sunken box, the device pixels of two
    // logical pixels inside the frame, left and right, hold no ink (a glyph's own bearing leaves
    // about one: a text set flush against the frame reads as touching it).
    void CheckFits(const TextBox& box, const QString& text) {
        SCOPED_TRACE(text.toStdString());
        QLabel& label = *box.label;
        const Qt::Alignment align = label.alignment();
        const int flags = static_cast<int>(align) | (label.wordWrap() ? Qt::TextWordWrap : 0);
        const QRect contents = label.contentsRect();
        const QRect needed = label.fontMetrics().boundingRect(contents, flags, text);
        EXPECT_TRUE(contents.contains(needed))
            << "needs " << needed.width() << "x" << needed.height() << " in " << contents.width()
            << "x" << contents.height();
        if (!(box.control->styles & style::Sunken) || text.trimmed().isEmpty())
            return;
        QWidget& window = *label.window();
        const QImage image = uitest::Grab(window);
        const QRectF device = uitest::DeviceRect(label, window);
        const double ratio = window.devicePixelRatioF();
        const int air = static_cast<int>(std::ceil(2 * ratio));
        const int frameLeft = static_cast<int>(std::ceil(device.left()));
        const int frameRight = static_cast<int>(std::floor(device.right())) - 1;
        const int top = static_cast<int>(std::ceil(device.top())) + 1;
        const int bottom = static_cast<int>(std::floor(device.bottom())) - 2;
        const QColor background = image.pixelColor(frameRight - 1, bottom);
        const QRect leftBand(QPoint(frameLeft + 1, top), QPoint(frameLeft + air, bottom));
        const QRect rightBand(QPoint(frameRight - air, top), QPoint(frameRight - 1, bottom));
        EXPECT_TRUE(uitest::InkExtent(image, leftBand, background).isEmpty())
            << "touches the frame on the left";
        EXPECT_TRUE(uitest::InkExtent(image, rightBand, background).isEmpty())
            << "touches the frame on the right";
    }
};

TEST_F(ScaledLook, EveryTextFitsItsBox) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        uitest::PumpEvents(50);
        ASSERT_DOUBLE_EQ(page.GetSafeHwnd()->devicePixelRatioF(), uitest::ScaleFactor());
        // Every text the page may show in its three text boxes.
        QStringList inductors;
        for (unsigned code = 0; code < 8; ++code) {
            for (bool revisionOne : {false, true}) {
                const std::string_view text = InductorText(code, revisionOne);
                inductors << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            }
        }
        const std::vector<std::pair<int, QStringList>> shown = {
            {IDC_INDUCTOR_TEXT, inductors},
            {IDC_CHIP_PART_TEXT, {"QLK4402", "QLK2280"}},
            {IDC_LOOP_FILTER_TEXT, {"Using Internal filter", "Using External filter"}},
            {IDC_NO_BOARD_HINT,
             {Text(IDC_NO_BOARD_HINT), COrvane::kBoardInUseHint,
              QString(COrvane::kChosenBoardHint).arg("/run/user/1000/pyxalink/board.sock")}},
        };
        const std::vector<TextBox> boxes = TextBoxes();
        ASSERT_EQ(boxes.size(), 10u) << "the template's text controls";
        for (const TextBox& box : boxes) {
            const auto it = std::find_if(shown.begin(), shown.end(),
                                         [&](const auto& s) { return s.first == box.control->id; });
            if (it == shown.end()) {
                CheckFits(box, box.label->text());
                continue;
            }
            for (const QString& text : it->second) {
                box.label->setText(text);
                uitest::PumpEvents(1);
                CheckFits(box, text);
            }
        }
    });
}

// The no-board hint lies in free space: it covers no control of the page (the diagram picture
// is the page's background), and its text fits its line.
TEST_F(ScaledLook, NoBoardHintCoversNoControl) {
    StartBoard();
    Pyxa_CloseUsbDevice();
    board().unplug();
    InSheet([&] {
        page.Tick();
        QWidget* hint = uitest::Control(page, IDC_NO_BOARD_HINT);
        ASSERT_NE(hint, nullptr);
        ASSERT_TRUE(hint->isVisible());
        ExpectCoversNoControl(*hint);
    });
}

// The VCO warning's line lies in free space too, and the longest warning a chip's setting can
// give fits it.
TEST_F(ScaledLook, VcoWarningCoversNoControlAndFitsItsLine) {
    StartBoard();
    InSheet([&] {
        uitest::TypeText(page, IDC_FREQ_IN, "100");
        page.Tick();
        QWidget* line = uitest::Control(page, IDC_VCO_WARNING);
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->isVisible());
        ExpectCoversNoControl(*line);
        auto* label = qobject_cast<QLabel*>(line);
        ASSERT_NE(label, nullptr);
        const QString longest = QString::fromUtf8(
            "VCO 88.888 GHz is outside 2.55\u20132.76 GHz of Aluminum inductor A");
        const QRect needed = label->fontMetrics().boundingRect(
            label->contentsRect(), static_cast<int>(label->alignment()), longest);
        EXPECT_TRUE(label->contentsRect().contains(needed))
            << "needs " << needed.width() << "x" << needed.height();
    });
}

// The planner's and the recorder's buttons, added to the page, lie in free space and show
// their captions whole (the recorder's longer one too).
TEST_F(ScaledLook, AddedButtonsCoverNoControlAndReadWhole) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        for (const auto& [id, caption] :
             {std::pair<int, QString>{IDC_PLAN, uitest::Text(page, IDC_PLAN)},
              {IDC_RECORD, QString::fromUtf8(COrvane::kStopRecordingCaption)}}) {
            QWidget* button = uitest::Control(page, id);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            ExpectCoversNoControl(*button);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(caption) + 8, button->width());
            EXPECT_TRUE(page.GetSafeHwnd()->rect().contains(button->geometry()));
        }
        uitest::SaveScreenshot(*page.GetSafeHwnd()->window(),
                               "diagram_plan_button_x" + QString::number(uitest::ScaleFactor()));
    });
}

// The artwork's texts are set in the controls' font family (two sans faces side by side read
// as a mistake), none smaller than 5 dialog units (7.5 pixels at 96 dpi), the names of the
// chip's pins and outputs no smaller than 6.
TEST(Artwork, PictureTextsUseTheControlsFontAtLegibleSizes) {
    const QString family = DialogFont().families().value(0);
    ASSERT_FALSE(family.isEmpty());
    // The artwork as drawn: the program compiles in copies whose texts are outlines.
    const QString sources = QStringLiteral(CB_PICTURE_SOURCES);
    const QStringList pictures = QDir(sources).entryList({"*.svg"});
    ASSERT_FALSE(pictures.isEmpty());
    static const QRegularExpression textElement(QStringLiteral("<text ([^>]*)>([^<]*)</text>"));
    static const QRegularExpression familyAttr(QStringLiteral("font-family=\"([^\"]*)\""));
    static const QRegularExpression sizeAttr(QStringLiteral("font-size=\"([^\"]*)\""));
    static const QRegularExpression pinName(
        QStringLiteral("^(YP\\d+(/YN\\d+)?|YN10|CML|VDD\\d|AVDD|VC[PN]|CLK[PN]|SCL|SDA|STATUS)$"));
    int families = 0;
    for (const QString& name : pictures) {
        SCOPED_TRACE(name.toStdString());
        QFile file(sources + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        // On a text or on the group that holds texts.
        for (auto it = familyAttr.globalMatch(svg); it.hasNext(); ++families)
            EXPECT_EQ(it.next().captured(1).split(',').value(0).trimmed(), family);
        if (name != QStringLiteral("block_diagram.svg"))
            continue;
        for (auto it = textElement.globalMatch(svg); it.hasNext();) {
            const QRegularExpressionMatch text = it.next();
            const QString label = text.captured(2);
            SCOPED_TRACE(label.toStdString());
            const double size = sizeAttr.match(text.captured(1)).captured(1).toDouble();
            EXPECT_GE(size, pinName.match(label).hasMatch() ? 6.0 : 5.0);
        }
    }
    EXPECT_GT(families, 50);
}

} // namespace
} // namespace diagramtest
