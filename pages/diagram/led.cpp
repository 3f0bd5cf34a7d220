// SPDX-License-Identifier: MIT
#include "pages/diagram/led.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include "framework/accessibility.h"

namespace {

struct LedColours {
    QColor lit;
    QColor unlit;
};

// The red lamp is green while unlit: an error lamp shows green until there is an error.
LedColours ColoursOf(int colour) {
    switch (colour) {
    case LED_RED:
        return {QColor(250, 0, 0), QColor(0, 250, 0)};
    case LED_GREEN:
        return {QColor(0, 250, 0), QColor(0, 128, 0)};
    case LED_BLUE:
        return {QColor(0, 0, 250), QColor(0, 0, 150)};
    case LED_YELLOW:
        return {QColor(200, 200, 0), QColor(150, 150, 0)};
    default:
        // No colour of the four: a plain grey lamp, so the mistake shows without misleading.
        return {QColor(224, 224, 224), QColor(128, 128, 128)};
    }
}

// The colour as a sighted colleague would name it, lit and unlit.
QString ColourWords(int colour, bool lit) {
    switch (colour) {
    case LED_RED:
        return lit ? QStringLiteral("red lamp") : QStringLiteral("green lamp");
    case LED_GREEN:
        return lit ? QStringLiteral("bright green lamp") : QStringLiteral("dark green lamp");
    case LED_BLUE:
        return lit ? QStringLiteral("blue lamp") : QStringLiteral("dark blue lamp");
    case LED_YELLOW:
        return lit ? QStringLiteral("yellow lamp") : QStringLiteral("dark yellow lamp");
    default:
        return lit ? QStringLiteral("light grey lamp") : QStringLiteral("grey lamp");
    }
}

const QColor kRimGrey(160, 160, 160);
const QColor kShadowGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);

} // namespace

void CLed::Configure(CWnd* control, int colour, int shape) {
    if (control != nullptr && control != this && GetSafeHwnd() == nullptr) {
        SubclassWindow(control->GetSafeHwnd());
    }
    m_colour = colour;
    m_shape = shape;
    DescribeState();
}

void CLed::TurnOn() {
    Turn(1);
}

void CLed::TurnOff() {
    Turn(0);
}

void CLed::Turn(int lit) {
    const bool changed = m_lit != lit || !m_known;
    m_lit = lit;
    m_known = true;
    // A lamp is not opaque: each repaint repaints the block diagram beneath it too.
    if (!m_painted || m_paintedLit != m_lit || m_paintedText != m_text)
        Invalidate(true);
    if (changed)
        DescribeState();
}

void CLed::SetMeaning(const QString& what, const QString& litMeaning, const QString& unlitMeaning) {
    m_what = what;
    m_meaning[0] = unlitMeaning;
    m_meaning[1] = litMeaning;
    DescribeState();
}

void CLed::DescribeState() {
    if (m_what.isEmpty())
        return;
    const bool lit = m_lit != 0;
    if (!m_known) {
        // Before the owner first sets it the lamp shows nothing it has read.
        DescribeControl(*this, {AccessibleRole::Indicator, m_what, QStringLiteral("not read yet"),
                                false, false});
        return;
    }
    DescribeControl(*this, {AccessibleRole::Indicator, m_what + ": " + m_meaning[lit ? 1 : 0],
                            ColourWords(m_colour, lit), lit});
}

bool CLed::OnPaint(QPainter& painter, const QRect& client) {
    Look look;
    look.ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    look.pixels = (QSizeF(client.size()) * look.ratio).toSize();
    look.colour = m_colour;
    look.shape = m_shape;
    look.text = m_text;
    if (const QWidget* widget = GetSafeHwnd()) {
        look.font = widget->font();
        look.textColour = widget->palette().color(QPalette::WindowText);
    } else {
        look.textColour = Qt::black;
    }

    const int state = m_lit != 0 ? 1 : 0;
    m_painted = true;
    m_paintedLit = m_lit;
    m_paintedText = m_text;
    if (m_drawn[state].isNull() || !(m_drawnLook[state] == look)) {
        // Lamps that look alike share their pictures: the page's fifteen lamps have four looks.
        struct Drawn {
            Look look;
            bool lit;
            QPixmap pixmap;
        };
        static std::vector<Drawn> drawn;
        // Pixmaps must not outlive the application.
        static const bool cleared = [] {
            if (QCoreApplication* app = QCoreApplication::instance())
                QObject::connect(app, &QObject::destroyed, [] { drawn.clear(); });
            return true;
        }();
        (void)cleared;
        const auto find = [&](const Look& l) {
            const auto same = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) {
                return d.lit == (state == 1) && d.look == l;
            });
            return same != drawn.end() ? same->pixmap : QPixmap();
        };
        const auto keep = [&](const Look& l, const QPixmap& pixmap) {
            // Bounded: looks come from the page's few lamps, sizes from the screens it shows on.
            if (drawn.size() >= 64)
                drawn.erase(drawn.begin());
            drawn.push_back({l, state == 1, pixmap});
        };
        const QRect area(QPoint(0, 0), client.size());
        QPixmap pixmap = find(look);
        if (pixmap.isNull()) {
            // The lamp without its text is drawn once for all lamps of its colour, state and
            // size (its anti-aliased rim is most of the drawing); each text goes on a copy.
            Look bare = look;
            bare.text.clear();
            QPixmap base = find(bare);
            if (base.isNull()) {
                base = QPixmap(look.pixels);
                base.setDevicePixelRatio(look.ratio);
                base.fill(Qt::transparent);
                QPainter onPixmap(&base);
                Draw(onPixmap, area, state == 1, bare);
                onPixmap.end();
                keep(bare, base);
            }
            pixmap = base;
            if (!look.text.isEmpty()) {
                pixmap = base.copy();
                pixmap.setDevicePixelRatio(look.ratio);
                QPainter onPixmap(&pixmap);
                DrawText(onPixmap, area, look);
                onPixmap.end();
                keep(look, pixmap);
            }
        }
        m_drawn[state] = pixmap;
        m_drawnLook[state] = look;
    }
    painter.drawPixmap(client.topLeft(), m_drawn[state]);
    return true;
}

void CLed::Draw(QPainter& painter, const QRect& client, bool lit, const Look& look) {
    const LedColours colours = ColoursOf(look.colour);
    m_litPen = QPen(colours.lit, 1, Qt::SolidLine);
    m_unlitPen = QPen(colours.unlit, 1, Qt::SolidLine);
    m_litBrush = QBrush(colours.lit, Qt::SolidPattern);
    m_unlitBrush = QBrush(colours.unlit, Qt::SolidPattern);

    painter.setPen(lit ? m_litPen : m_unlitPen);
    m_currentBrush = lit ? &m_litBrush : &m_unlitBrush;
    painter.setBrush(*m_currentBrush);

    if (look.shape == LED_SQUARE) {
        painter.fillRect(client, *m_currentBrush);
        // The sunken border: shadow on the left and top, light on the right and bottom.
        painter.setPen(QPen(kShadowGrey, 1));
        painter.drawLine(client.bottomLeft(), client.topLeft());
        painter.drawLine(client.topLeft(), client.topRight());
        painter.setPen(QPen(kLightGrey, 1));
        painter.drawLine(client.topRight(), client.bottomRight());
        painter.drawLine(client.bottomRight(), client.bottomLeft());
    } else {
        // Any shape code other than the square draws the round lamp.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF bounds(client);
        painter.drawEllipse(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
        // The grey pen over the same outline leaves a 2-pixel rim.
        painter.setPen(QPen(kRimGrey, 2, Qt::SolidLine));
        painter.drawEllipse(bounds.adjusted(1.0, 1.0, -1.0, -1.0));
        painter.restore();
    }
    DrawText(painter, client, look);
}

void CLed::DrawText(QPainter& painter, const QRect& client, const Look& look) {
    if (look.text.isEmpty())
        return;
    // The round lamp keeps its rim's pixel at the top and the bottom clear.
    const QRect textRect = look.shape == LED_SQUARE ? client : client.adjusted(0, 1, 0, -1);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(look.font);
    painter.setPen(look.textColour);
    // Centred across, but from the top down: the lamps are too small for a centred line.
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, look.text);
}
