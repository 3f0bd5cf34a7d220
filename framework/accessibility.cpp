// SPDX-License-Identifier: MIT
#include "framework/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>

#include "framework/accessible_controls.h"
#include "framework/constants.h"
#include "framework/control_widgets.h"
#include "framework/keep_painted.h"
#include "framework/wnd.h"

namespace {

constexpr char kFactsProperty[] = "_clockbench_accessible";
// On a label whose words a lamp inside it speaks.
constexpr char kSpokenByLampProperty[] = "_clockbench_spoken_by_lamp";
constexpr char kAnnouncerName[] = "_clockbench_announcer";

// Qt's own indicator role reaches the accessibility bus as "unknown", which a screen reader
// does not announce at all; a lamp is told as the text it amounts to ("PLL lock: locked").
constexpr QAccessible::Role kIndicatorRole = QAccessible::StaticText;

std::optional<AccessibleFacts> FactsOf(const QWidget* widget) {
    const QVariant facts = widget ? widget->property(kFactsProperty) : QVariant();
    if (!facts.isValid())
        return std::nullopt;
    return facts.value<AccessibleFacts>();
}

// The <title> and <desc> of an SVG picture: what the picture shows, in its own words.
struct PictureWords {
    QString title;
    QString description;
};

const PictureWords& WordsOf(const QString& path) {
    static QHash<QString, PictureWords> known;
    if (auto it = known.constFind(path); it != known.cend())
        return *it;
    PictureWords words;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QXmlStreamReader xml(&file);
        // Only the root's own title and description speak for the whole picture.
        int depth = 0;
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            if (xml.isEndElement()) {
                --depth;
            } else if (xml.isStartElement()) {
                ++depth;
                if (depth != 2)
                    continue;
                QString* into = xml.name() == u"title"  ? &words.title
                                : xml.name() == u"desc" ? &words.description
                                                        : nullptr;
                if (into && into->isEmpty()) {
                    *into = xml.readElementText(QXmlStreamReader::SkipChildElements).simplified();
                    --depth;
                }
            }
        }
    }
    return *known.insert(path, words);
}

// A click that comes from the accessibility action, run as a mouse click would be: not inside
// a long operation, whose windows take no input until it ends, and not on a window behind a
// modal dialog or message box, which takes no clicks at all.
void ActivateWhenFree(const QPointer<StaticControl>& control) {
    if (!control)
        return;
    if (KeepPainted::Painting()) {
        QTimer::singleShot(20, control, [control] { ActivateWhenFree(control); });
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != control->window())
        return;
    control->activate();
}

// Statics: texts, pictures, lamps and switches.
class StaticAccessible : public QAccessibleWidget {
public:
    explicit StaticAccessible(StaticControl* control)
        : QAccessibleWidget(control, QAccessible::StaticText) {}

    // Only a clickable one has an action; QAccessibleWidget offers one for every widget.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && !Control()->clickable())
            return nullptr;
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::Role role() const override {
        if (const auto facts = FactsOf(widget())) {
            switch (facts->role) {
            case AccessibleRole::Indicator:
                return kIndicatorRole;
            case AccessibleRole::Toggle:
                return QAccessible::CheckBox;
            case AccessibleRole::Image:
                return QAccessible::Graphic;
            case AccessibleRole::ReadOnlyText:
                return QAccessible::StaticText;
            }
        }
        if (Control()->clickable())
            return QAccessible::Button;
        return Control()->picture().isEmpty() ? QAccessible::StaticText : QAccessible::Graphic;
    }

    QString text(QAccessible::Text kind) const override {
        const auto facts = FactsOf(widget());
        const QString picture = Control()->picture();
        switch (kind) {
        case QAccessible::Name:
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (facts && !facts->name.isEmpty())
                return facts->name;
            return picture.isEmpty() ? Control()->text() : WordsOf(picture).title;
        case QAccessible::Description:
            if (facts && !facts->description.isEmpty())
                return facts->description;
            return picture.isEmpty() ? QString() : WordsOf(picture).description;
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (widget()->property(kSpokenByLampProperty).toBool())
            state.invisible = true;
        if (const auto facts = FactsOf(widget())) {
            if (facts->hidden)
                state.invisible = true;
            if (facts->role == AccessibleRole::Toggle)
                state.checkable = true;
            state.checked = facts->known && facts->on;
        }
        return state;
    }

    QStringList actionNames() const override {
        const auto facts = FactsOf(widget());
        // A screen reader moves the focus onto a control through its focus action.
        if (facts && facts->role == AccessibleRole::Toggle)
            return {toggleAction(), setFocusAction()};
        return {pressAction(), setFocusAction()};
    }

    void doAction(const QString& name) override {
        if (!actionNames().contains(name))
            return;
        if (name == setFocusAction()) {
            if (widget()->isVisible() && widget()->isEnabled())
                widget()->setFocus(Qt::OtherFocusReason);
            return;
        }
        // From the event loop, as a click comes: the action's caller is answered first, and what
        // the click starts (the power-up's waits, a modal dialog) does not hold it.
        const QPointer<StaticControl> control = Control();
        QTimer::singleShot(0, control, [control] { ActivateWhenFree(control); });
    }

    QStringList keyBindingsForAction(const QString& /*name*/) const override {
        return {QStringLiteral("Space")};
    }

private:
    StaticControl* Control() const { return static_cast<StaticControl*>(widget()); }
};

// An edit box the program fills in: read-only text whose value is what the box shows.
class ReadOnlyTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadOnlyTextAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return Edit()->text();
        if (kind == QAccessible::Name) {
            const auto facts = FactsOf(widget());
            if (widget()->accessibleName().isEmpty() && facts && !facts->name.isEmpty())
                return facts->name;
        }
        return QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && Edit()->hasSelectedText()) {
            *start = Edit()->selectionStart();
            *end = *start + Edit()->selectionLength();
        }
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int /*index*/) override { Edit()->deselect(); }
    void setSelection(int /*index*/, int start, int end) override {
        Edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const QString all = Edit()->text();
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end < 0 ? static_cast<int>(all.size()) : end, start,
                         static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int offset) const override {
        // The values are short and never scrolled: measured from the box's left edge.
        const QString all = Edit()->text();
        if (offset < 0 || offset >= all.size())
            return {};
        const QFontMetrics metrics(Edit()->font());
        const QRect inner = Edit()->contentsRect();
        const QPoint at(inner.x() + metrics.horizontalAdvance(all.left(offset)), inner.y());
        return QRect(Edit()->mapToGlobal(at),
                     QSize(metrics.horizontalAdvance(all.at(offset)), inner.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int /*end*/) override { Edit()->setCursorPosition(start); }
    QString attributes(int /*offset*/, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
};

// A drop-down list named by its label, as its label is laid out beside or above it. Qt's own
// interface names an editable combo box on Linux by its value ("1"), which a screen reader
// then reads as if it were what the list is for; the rest is as Qt's: the dropped list and the
// edit field as its children, and the action that opens the list.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(ComboBoxControl* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            if (!Combo()->accessibleName().isEmpty())
                return Combo()->accessibleName();
            return Value();
        case QAccessible::Value:
            return Value();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    int childCount() const override { return Combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (child->object() == Combo()->view())
            return 0;
        if (Combo()->lineEdit() && child->object() == Combo()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* edit = Combo()->lineEdit();
        if (edit && edit->isVisible() &&
            QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(edit);
        return nullptr;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Combo()->view()->isVisible();
        state.editable = Combo()->isEditable();
        return state;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

private:
    ComboBoxControl* Combo() const { return static_cast<ComboBoxControl*>(widget()); }
    QString Value() const {
        return Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
    }
};

// What Announce shows assistive tools and no one else: a notification whose name is the news.
// News given while the program is busy (one refresh may bring two) is told together, once
// the event loop runs again: a screen reader reads a notification's name when it hears of it,
// and two shown in one go would both be read as the last.
class AnnouncerWidget : public QWidget {
public:
    // A window of its own, owned by the page's window: a screen reader speaks a notification
    // with the ancestors it has not spoken yet, and inside the sheet those would be the whole
    // dialog again. It takes no focus and no input, and is one pixel outside the screen.
    explicit AnnouncerWidget(QWidget* owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput) {
        setObjectName(kAnnouncerName);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(-1, -1, 1, 1);
        hide();
    }

    void Add(const QString& text) {
        if (m_pending.isEmpty())
            QTimer::singleShot(0, this, [this] { Tell(); });
        m_pending << text;
    }

private:
    void Tell() {
        hide();
        setAccessibleName(m_pending.join(u' '));
        m_pending.clear();
        show();
        // Qt tells the bus of a window by its window events, which a notification lacks.
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

    QStringList m_pending;
};

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* LayerControls(const QString& /*className*/, QObject* object) {
    if (object->objectName() == QLatin1String(kAnnouncerName) && object->isWidgetType())
        return new AnnouncerAccessible(static_cast<QWidget*>(object));
    if (auto* control = qobject_cast<StaticControl*>(object))
        return new StaticAccessible(control);
    if (auto* combo = qobject_cast<ComboBoxControl*>(object))
        return new ComboAccessible(combo);
    if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        const auto facts = FactsOf(edit);
        if (facts && facts->role == AccessibleRole::ReadOnlyText)
            return new ReadOnlyTextAccessible(edit);
    }
    return nullptr;
}

void Notify(QWidget* widget, QAccessible::Event event) {
    QAccessibleEvent changed(widget, event);
    QAccessible::updateAccessibility(&changed);
}

// Labels and the controls they name, in dialog units.
struct Box {
    int left, top, right, bottom;
};

// A combo box's template height is its dropped list's; the box itself is about this high.
constexpr int kComboBoxHeight = 12;
// How far a label may stand from what it names: beside it on its left, or above it.
constexpr int kBesideGap = 16;
constexpr int kAboveGap = 8;

Box BoxOf(const ControlTemplate& control) {
    const int height =
        control.kind == ControlKind::ComboBox ? std::min(control.cy, kComboBoxHeight) : control.cy;
    return {control.x, control.y, control.x + control.cx, control.y + height};
}

bool IsLabel(const ControlTemplate& control) {
    const bool text = control.kind == ControlKind::TextLeft ||
                      control.kind == ControlKind::TextCenter ||
                      control.kind == ControlKind::TextRight;
    // A text with an ID is one the page rewrites: it shows a value, it names nothing.
    return text && control.id == IDC_STATIC && control.text && *control.text;
}

bool IsNamedByLabel(const ControlTemplate& control) {
    return control.kind == ControlKind::Edit || control.kind == ControlKind::ComboBox ||
           control.kind == ControlKind::ListBox;
}

} // namespace

std::optional<std::size_t> LabelIndexOf(const DialogTemplate& tmpl, std::size_t control) {
    if (control >= tmpl.controls.size())
        return std::nullopt;
    const Box box = BoxOf(tmpl.controls[control]);
    std::optional<std::size_t> beside;
    std::optional<std::size_t> above;
    int besideGap = kBesideGap + 1;
    int aboveGap = kAboveGap + 1;
    for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
        const ControlTemplate& label = tmpl.controls[i];
        if (!IsLabel(label))
            continue;
        const Box at = BoxOf(label);
        const bool sameRow = at.top < box.bottom && box.top < at.bottom;
        const bool sameColumn = at.left < box.right && box.left < at.right;
        if (sameRow && at.right <= box.left && box.left - at.right < besideGap) {
            beside = i;
            besideGap = box.left - at.right;
        }
        // A label's box may reach a little into the box below it.
        if (sameColumn && at.top < box.top && at.bottom <= box.top + 2 &&
            box.top - at.bottom < aboveGap) {
            above = i;
            aboveGap = box.top - at.bottom;
        }
    }
    return beside ? beside : above;
}

QString LabelOf(const DialogTemplate& tmpl, std::size_t control) {
    const std::optional<std::size_t> label = LabelIndexOf(tmpl, control);
    // Line breaks and the blanks around them are for the eye only.
    return label ? QString::fromUtf8(tmpl.controls[*label].text).simplified() : QString();
}

namespace {
void NameAfterLabel(const DialogTemplate& tmpl, const std::vector<QPointer<QWidget>>& widgets,
                    std::size_t control) {
    const std::optional<std::size_t> index = LabelIndexOf(tmpl, control);
    if (!index || *index >= widgets.size())
        return;
    QWidget* widget = widgets[control].data();
    const QString name = LabelOf(tmpl, control);
    widget->setAccessibleName(name);
    // The label also reaches a screen reader as the one the box is labelled by. An "&" would
    // make the label a shortcut and change how it looks.
    auto* label = qobject_cast<QLabel*>(widgets[*index].data());
    if (label && !label->text().contains(u'&'))
        label->setBuddy(widget);
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}
} // namespace

void InstallAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&LayerControls);
        return true;
    }();
    (void)installed;
}

void PrepareAccessibility(const DialogTemplate& tmpl,
                          const std::vector<QPointer<QWidget>>& widgets) {
    QWidget* last = nullptr;
    std::vector<QWidget*> pictures;
    std::vector<QWidget*> additions; // TabLast
    for (std::size_t i = 0; i < widgets.size() && i < tmpl.controls.size(); ++i) {
        QWidget* widget = widgets[i].data();
        if (!widget)
            continue;
        if (IsNamedByLabel(tmpl.controls[i]))
            NameAfterLabel(tmpl, widgets, i);
        if (tmpl.controls[i].styles & style::TabLast)
            additions.push_back(widget);
        else if (auto* picture = qobject_cast<StaticControl*>(widget);
                 picture && picture->clickable())
            pictures.push_back(picture);
        else if (widget->focusPolicy() & Qt::TabFocus)
            last = widget;
    }
    if (!last)
        return;
    pictures.insert(pictures.end(), additions.begin(), additions.end());
    for (QWidget* picture : pictures) {
        QWidget::setTabOrder(last, picture);
        last = picture;
    }
}

namespace {
// The static text without an ID whose place holds the lamp's: the lamp's name has its words.
void MarkLabelSpokenByLamp(QWidget* lamp) {
    const auto siblings =
        lamp->parentWidget()->findChildren<StaticControl*>(Qt::FindDirectChildrenOnly);
    for (StaticControl* label : siblings) {
        if (label != lamp && label->objectName().isEmpty() && label->picture().isEmpty() &&
            !label->text().isEmpty() && label->geometry().contains(lamp->geometry()))
            label->setProperty(kSpokenByLampProperty, true);
    }
}
} // namespace

void KeepFocusOnSwitch(QWidget* clicked, bool hadFocus) {
    if (!hadFocus || !clicked || clicked->isVisible() || !clicked->parentWidget())
        return;
    const auto siblings =
        clicked->parentWidget()->findChildren<StaticControl*>(Qt::FindDirectChildrenOnly);
    for (StaticControl* sibling : siblings) {
        if (sibling != clicked && sibling->clickable() && sibling->isVisible() &&
            sibling->geometry() == clicked->geometry()) {
            sibling->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

namespace {
// The page's own controls that take the focus from Tab, in Tab order.
std::vector<QWidget*> TabStops(QWidget* window) {
    std::vector<QWidget*> stops;
    if (!window)
        return stops;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (!window->isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.push_back(w);
    }
    return stops;
}
} // namespace

QWidget* FirstTabStop(QWidget* window) {
    for (QWidget* w : TabStops(window)) {
        if (w->isEnabled() && w->isVisibleTo(window))
            return w;
    }
    return nullptr;
}

void ChainAfter(QWidget* before, QWidget* page) {
    for (QWidget* w : TabStops(page)) {
        QWidget::setTabOrder(before, w);
        before = w;
    }
}

void DescribeControl(CWnd& control, const AccessibleFacts& facts) {
    QWidget* widget = control.GetSafeHwnd();
    if (!widget)
        return;
    const std::optional<AccessibleFacts> before = FactsOf(widget);
    if (before == facts)
        return;
    widget->setProperty(kFactsProperty, QVariant::fromValue(facts));
    if (facts.role == AccessibleRole::ReadOnlyText && qobject_cast<QLineEdit*>(widget)) {
        // Qt may have made the box's interface before this (a text change makes one); it would
        // tell an editable box. The next query makes the read-only one.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        if (made && !dynamic_cast<ReadOnlyTextAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    if (!before || before->name != facts.name)
        Notify(widget, QAccessible::NameChanged);
    if (!before || before->description != facts.description)
        Notify(widget, QAccessible::DescriptionChanged);
    if (!before || before->on != facts.on || before->known != facts.known ||
        before->hidden != facts.hidden) {
        QAccessible::State changed;
        changed.checked = true;
        changed.invisible = !before || before->hidden != facts.hidden;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
    if (facts.role == AccessibleRole::Indicator && widget->parentWidget())
        MarkLabelSpokenByLamp(widget);
}

void Announce(CWnd& window, const QString& text) {
    QWidget* host = window.GetSafeHwnd();
    if (!host || text.isEmpty())
        return;
    auto* announcer = host->findChild<AnnouncerWidget*>(kAnnouncerName, Qt::FindDirectChildrenOnly);
    if (!announcer)
        announcer = new AnnouncerWidget(host);
    // Shown anew for every piece of news: a screen reader speaks a notification as it appears.
    announcer->Add(text);
}
