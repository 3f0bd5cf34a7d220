#include "framework/control_widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariant>
#include <cmath>

#include "framework/constants.h"
#include "framework/controls.h"
#include "framework/picture_cache.h"

namespace {
constexpr char kBoundProperty[] = "_clockbench_wnd";
}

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
    // A frame all round, so that it shows on a light page as well.
    if (control.styles & style::Sunken)
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (!m_notify)
        setAttribute(Qt::WA_TransparentForMouseEvents);
    if (control.kind == ControlKind::Picture)
        setPicture(QString::fromUtf8(control.text));
    else
        setText(QString::fromUtf8(control.text));
}

StaticControl::~StaticControl() = default;

void StaticControl::setPicture(const QString& resourcePath) {
    m_picture = resourcePath;
    // Loaded when it is first drawn, and only if it was not drawn at this size before.
    m_renderer = std::make_unique<QSvgRenderer>();
    m_rendered = QPixmap();
    update();
}

void StaticControl::paintEvent(QPaintEvent* event) {
    if (auto* owner = dynamic_cast<CStatic*>(BoundWnd(this))) {
        QPainter painter(this);
        if (owner->OnPaint(painter, contentsRect()))
            return;
    }
    if (m_renderer) {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect area = contentsRect();
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
        if (m_rendered.size() != pixels)
            m_rendered = RenderedPicture(m_picture, *m_renderer, QSizeF(area.size()), ratio);
        // Only the parts asked for: the lamps over the block diagram ask for a few small
        // squares every second, and a blit of the whole picture, clipped to them, is handed to
        // worker threads for its size.
        if (ratio != std::floor(ratio)) {
            // Between device pixels a part would be resampled; the whole picture is not.
            painter.drawPixmap(area.topLeft(), m_rendered);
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
        return;
    }
    QLabel::paintEvent(event);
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

GroupBoxControl::GroupBoxControl(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    // The controls "inside" are siblings beneath or above it; it must not take their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GroupBoxControl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    const QString caption = title();
    const int gapLeft = metrics.averageCharWidth();
    const int gapRight =
        caption.isEmpty() ? gapLeft : gapLeft + metrics.horizontalAdvance(caption) + 4;
    // Etched: a dark line with a light one beside it.
    const std::pair<QColor, QPoint> lines[] = {{palette().color(QPalette::Light), QPoint(1, 1)},
                                               {palette().color(QPalette::Mid), QPoint(0, 0)}};
    for (const auto& [colour, offset] : lines) {
        const QRect r = frame.translated(offset);
        painter.setPen(colour);
        painter.drawLine(r.topLeft(), QPoint(r.left() + gapLeft - 1, r.top()));
        painter.drawLine(QPoint(r.left() + gapRight, r.top()), r.topRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.drawLine(r.bottomRight(), r.bottomLeft());
        painter.drawLine(r.bottomLeft(), r.topLeft());
    }
    if (!caption.isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(QRect(gapLeft + 2, 0, gapRight - gapLeft, metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    }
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
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setEditText(text);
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
