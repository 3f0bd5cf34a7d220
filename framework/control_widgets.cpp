// SPDX-License-Identifier: MIT
#include "framework/control_widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "framework/constants.h"
#include "framework/controls.h"
#include "framework/picture_cache.h"

namespace {
constexpr char kBoundProperty[] = "_clockbench_wnd";

// Painting on whole device pixels. At a fractional scale factor a widget starts between two
// device pixels of its window; a line drawn at its logical edge then falls on the pixel row that
// the widget's clip leaves out, and the edge is lost. Rows and columns wholly inside the widget
// are always painted.
class DevicePixels {
public:
    DevicePixels(QPainter& painter, const QWidget& widget)
        : m_painter(painter), m_ratio(widget.devicePixelRatioF()),
          m_origin(QPointF(widget.mapTo(widget.window(), QPoint(0, 0))) * m_ratio) {}

    // The device pixels (in window coordinates) wholly inside a logical rectangle.
    QRect Inside(const QRectF& logical) const {
        const QRectF device(logical.topLeft() * m_ratio + m_origin, logical.size() * m_ratio);
        const int left = static_cast<int>(std::ceil(device.left() - 1e-6));
        const int top = static_cast<int>(std::ceil(device.top() - 1e-6));
        const int right = static_cast<int>(std::floor(device.right() + 1e-6)) - 1;
        const int bottom = static_cast<int>(std::floor(device.bottom() + 1e-6)) - 1;
        return QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom)));
    }
    void Row(int y, int x1, int x2, const QColor& colour) {
        if (x2 >= x1)
            Fill(QRect(x1, y, x2 - x1 + 1, 1), colour);
    }
    void Column(int x, int y1, int y2, const QColor& colour) {
        if (y2 >= y1)
            Fill(QRect(x, y1, 1, y2 - y1 + 1), colour);
    }
    void Outline(const QRect& r, const QColor& colour) {
        Row(r.top(), r.left(), r.right(), colour);
        Row(r.bottom(), r.left(), r.right(), colour);
        Column(r.left(), r.top(), r.bottom(), colour);
        Column(r.right(), r.top(), r.bottom(), colour);
    }

private:
    // The logical rectangle that covers exactly these device pixels.
    void Fill(const QRect& device, const QColor& colour) {
        m_painter.fillRect(QRectF((QPointF(device.topLeft()) - m_origin) / m_ratio,
                                  QSizeF(device.size()) / m_ratio),
                           colour);
    }

    QPainter& m_painter;
    qreal m_ratio;
    QPointF m_origin;
};

} // namespace

StaticControl::StaticControl(const ControlTemplate& control, QWidget* parent)
    : QLabel(parent), m_notify((control.styles & style::Notify) != 0) {
    setTextFormat(Qt::PlainText);
    setIndent(0);
    setMargin(0);
    Qt::Alignment align = Qt::AlignLeft;
    if (control.kind == ControlKind::TextCenter)
        align = Qt::AlignHCenter;
    else if (control.kind == ControlKind::TextRight)
        align = Qt::AlignRight;
    align |= (control.styles & style::CenterVertical) ? Qt::AlignVCenter : Qt::AlignTop;
    setAlignment(align);
    setWordWrap((control.styles & style::NoWordWrap) == 0 &&
                (control.styles & style::CenterVertical) == 0);
    // A frame all round, so that it shows on a light page as well. It is painted here, whole
    // at every scale factor; the style's frame only sets the margins the contents keep. A text
    // keeps a little air beside the frame, so that a right-aligned one does not touch it.
    if (control.styles & style::Sunken) {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        const int width = frameWidth();
        const int air = control.kind == ControlKind::Picture ? 0 : 2;
        setFrameStyle(QFrame::NoFrame);
        setContentsMargins(width + air, width, width + air, width);
        m_sunken = true;
    }
    if (m_notify)
        setFocusPolicy(Qt::TabFocus);
    else
        setAttribute(Qt::WA_TransparentForMouseEvents);
    if (control.kind == ControlKind::Picture)
        setPicture(QString::fromUtf8(control.text));
    else
        setText(QString::fromUtf8(control.text));
}

StaticControl::~StaticControl() = default;

void StaticControl::setPicture(const QString& resourcePath) {
    m_picture = resourcePath;
    // Drawn (or taken from the pictures built with the program) when it is first painted.
    m_isPicture = true;
    m_rendered = QPixmap();
    update();
    // A picture is named by its title; a new picture may say something else.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent described(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

void StaticControl::activate() {
    if (m_notify && isVisible() && isEnabled())
        emit clicked();
}

void StaticControl::paintEvent(QPaintEvent* event) {
    if (auto* owner = dynamic_cast<CStatic*>(BoundWnd(this))) {
        QPainter painter(this);
        if (owner->OnPaint(painter, contentsRect()))
            return;
    }
    if (m_isPicture) {
        QPainter painter(this);
        DrawSunkenFrame(painter);
        const QRect area = contentsRect();
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
        if (m_rendered.size() != pixels)
            m_rendered = RenderedPicture(m_picture, QSizeF(area.size()), ratio);
        // Only the parts asked for: the lamps over the block diagram ask for a few small
        // squares every second, and a blit of the whole picture, clipped to them, is handed to
        // worker threads for its size.
        if (ratio != std::floor(ratio)) {
            // Between device pixels a part would be resampled; the whole picture is not.
            painter.drawPixmap(area.topLeft(), m_rendered);
            DrawFocus(painter);
            return;
        }
        for (const QRect& part : event->region()) {
            const QRect target = part & area;
            if (target.isEmpty())
                continue;
            const QRectF source(QPointF(target.topLeft() - area.topLeft()) * ratio,
                                QSizeF(target.size()) * ratio);
            painter.drawPixmap(QRectF(target), m_rendered, source);
        }
        DrawFocus(painter);
        return;
    }
    QLabel::paintEvent(event);
    QPainter painter(this);
    DrawSunkenFrame(painter);
    DrawFocus(painter);
}

void StaticControl::DrawFocus(QPainter& painter) {
    // Only while Tab has put the focus here; otherwise the control looks as it always did.
    if (!hasFocus())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect().adjusted(1, 1, -1, -1);
    option.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void StaticControl::DrawSunkenFrame(QPainter& painter) {
    if (!m_sunken)
        return;
    // The colour the style gives a panel's outline.
    const QColor outline = palette().color(QPalette::Window).darker(140).lighter(108);
    DevicePixels device(painter, *this);
    device.Outline(device.Inside(QRectF(rect())), outline);
}

void StaticControl::mousePressEvent(QMouseEvent* event) {
    if (m_notify && event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void StaticControl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_notify && event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void StaticControl::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (m_notify && press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        // A held key presses once: the power switch's sequence must not run again and again.
        if (!event->isAutoRepeat())
            activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

GroupBoxControl::GroupBoxControl(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    // The controls "inside" are siblings beneath or above it; it must not take their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GroupBoxControl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The outer edge of the dark line; the light line lies one pixel right of and below it.
    const int halfLine = metrics.height() / 2; // whole pixels, as the caption is placed
    const QRectF frame = QRectF(rect()).adjusted(0, halfLine, -1, -1);
    const QString caption = title();
    const int gapLeft = metrics.averageCharWidth();
    const int gapRight =
        caption.isEmpty() ? gapLeft : gapLeft + metrics.horizontalAdvance(caption) + 4;
    // Etched: a dark line with a light one beside it, on whole device pixels.
    DevicePixels device(painter, *this);
    const QRect gap = device.Inside(QRectF(gapLeft, 0, std::max(0, gapRight - gapLeft), 1));
    const std::pair<QColor, QPointF> lines[] = {{palette().color(QPalette::Light), QPointF(1, 1)},
                                                {palette().color(QPalette::Mid), QPointF(0, 0)}};
    for (const auto& [colour, offset] : lines) {
        const QRect r = device.Inside(frame.translated(offset).adjusted(0, 0, -1, -1));
        if (caption.isEmpty()) {
            device.Row(r.top(), r.left(), r.right(), colour);
        } else {
            device.Row(r.top(), r.left(), gap.left() - 1, colour);
            device.Row(r.top(), gap.right() + 1, r.right(), colour);
        }
        device.Row(r.bottom(), r.left(), r.right(), colour);
        device.Column(r.left(), r.top(), r.bottom(), colour);
        device.Column(r.right(), r.top(), r.bottom(), colour);
    }
    if (!caption.isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(QRect(gapLeft + 2, 0, gapRight - gapLeft, metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    }
}

ComboBoxControl::ComboBoxControl(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Picking an entry puts the cursor at the end of its text; the start is what tells them apart.
    connect(this, &QComboBox::textActivated, this, [this] {
        if (QLineEdit* edit = lineEdit())
            edit->setCursorPosition(0);
    });
}

void ComboBoxControl::showPopup() {
    QAbstractItemView* list = view();
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest =
            std::max(widest, list->sizeHintForIndex(model()->index(row, modelColumn())).width());
    // Room for the scroll bar whether it shows or not, and for the list's frame.
    const int needed = widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) +
                       2 * list->frameWidth();
    list->setMinimumWidth(std::max(width(), needed));
    QComboBox::showPopup();
}

void ComboBoxControl::showEditText(const QString& text) {
    setEditText(text);
    if (QLineEdit* edit = lineEdit())
        edit->setCursorPosition(0);
}

CWnd* BoundWnd(const QWidget* widget) {
    if (!widget)
        return nullptr;
    return static_cast<CWnd*>(widget->property(kBoundProperty).value<void*>());
}

void SetBoundWnd(QWidget* widget, CWnd* wnd) {
    if (widget)
        widget->setProperty(kBoundProperty, QVariant::fromValue(static_cast<void*>(wnd)));
}

QString WidgetText(const QWidget* widget) {
    if (!widget)
        return {};
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return widget->windowTitle();
}

void SetWidgetText(QWidget* widget, const QString& text) {
    if (!widget)
        return;
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Setting the same text again would move the user's cursor to the end: a page that
        // pushes its values every second must not disturb what is being typed.
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* combo = qobject_cast<ComboBoxControl*>(widget))
        combo->showEditText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else
        widget->setWindowTitle(text);
}

int WidgetId(const QWidget* widget) {
    if (!widget)
        return IDC_STATIC;
    bool ok = false;
    const int id = widget->objectName().toInt(&ok);
    return ok ? id : IDC_STATIC;
}

QWidget* FindControl(const QWidget* parent, int id) {
    if (!parent || id == IDC_STATIC)
        return nullptr;
    return parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}
