// SPDX-License-Identifier: MIT
// CLed: a static control that paints itself as a lamp, lit or unlit, with a short text on top.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QString>

#include "framework/controls.h"

inline constexpr int LED_RED = 2001;
inline constexpr int LED_GREEN = 2002;
inline constexpr int LED_BLUE = 2003;
inline constexpr int LED_YELLOW = 2004;

inline constexpr int LED_ROUND = 3001;
inline constexpr int LED_SQUARE = 3002;

class CLed : public CStatic {
public:
    CLed() = default;
    ~CLed() override = default;

    // Drawn at the top of the lamp; the owner assigns it, it shows at the next paint.
    QString m_text;

    // Makes the lamp draw `control` (normally this object, bound by the data exchange) in the
    // given colour and shape. The lit state stays as it is.
    void Configure(CWnd* control, int colour, int shape);
    // Both repaint the lamp when what it shows changes (its lit state, or a text assigned since
    // it was last painted); a lamp turned to the state it already shows is left alone, so that a
    // page refreshing an unchanged board every second repaints nothing.
    void TurnOn();
    void TurnOff();

    // What the lamp tells assistive tools: what it shows and what lit and unlit mean ("PLL lock",
    // "locked", "not locked"); they hear of every change of the lit state. Until the first
    // TurnOn or TurnOff the lamp is told by its name alone, its state not read yet.
    void SetMeaning(const QString& what, const QString& litMeaning, const QString& unlitMeaning);

    bool IsOn() const { return m_lit != 0; }
    int Colour() const { return m_colour; }
    int Shape() const { return m_shape; }

    bool OnPaint(QPainter& painter, const QRect& client) override;

private:
    // What a lamp's picture depends on. Each state is drawn once into a pixmap per look and
    // size and blitted at every repaint: the page repaints every lamp every second, and
    // anti-aliased ellipses drawn afresh cost several times the tick's transfers.
    struct Look {
        QSize pixels;
        qreal ratio = 1.0;
        int colour = 0;
        int shape = 0;
        QString text;
        QFont font;
        QColor textColour;
        bool operator==(const Look&) const = default;
    };
    void Draw(QPainter& painter, const QRect& client, bool lit, const Look& look);
    void DrawText(QPainter& painter, const QRect& client, const Look& look);
    void Turn(int lit);
    void DescribeState();

    // Painting resources, remade whenever a state is drawn afresh, owned by value.
    QPen m_litPen;
    QPen m_unlitPen;
    QBrush m_litBrush;
    QBrush m_unlitBrush;
    const QBrush* m_currentBrush = nullptr;
    int m_colour = 0;
    int m_shape = 0;
    int m_lit = 0;
    bool m_known = false; // set by the first TurnOn or TurnOff
    // What the last paint showed; a lamp not painted yet has nothing to keep.
    bool m_painted = false;
    int m_paintedLit = 0;
    QString m_paintedText;
    QString m_what;
    QString m_meaning[2]; // unlit, lit
    Look m_drawnLook[2];
    QPixmap m_drawn[2]; // unlit, lit
};
