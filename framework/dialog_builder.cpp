// SPDX-License-Identifier: MIT
#include "framework/dialog_builder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "framework/accessible_controls.h"
#include "framework/control_widgets.h"
#include "framework/dialog.h"
#include "framework/progress_control.h"

namespace {

// Turns a template's entries into child widgets of the host and connects them to the owner's
// RouteCommand. Build scales each rectangle to pixels, has MakeControl create the widget, then
// applies geometry, name, styles and radio grouping. The returned list has one slot for each
// template entry, which lets CDialog match widget and template by index. The connections hold a
// reference to the owner and use the host as context, so they end with the host. Combo boxes are
// sized here, as their template height means something else than for other kinds.
QWidget* MakeCombo(QWidget* host, const QRect& px) {
    auto* combo = new ComboBoxControl(host);
    // Otherwise Enter in the edit field would add the typed text to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    // The template height is the dropped list's; the box itself is one line high.
    const int boxHeight = combo->sizeHint().height();
    combo->setGeometry(px.x(), px.y(), px.width(), boxHeight);
    const int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
    // What the box leaves of the template height is divided into rows: 100 pixels less a box of
    // 22, at 17 a row, shows 4 entries. At least one row is kept when the height is too small.
    combo->setMaxVisibleItems(std::max(1, (px.height() - boxHeight) / itemHeight));
    return combo;
}

QWidget* MakeControl(const ControlTemplate& control, QWidget* host, const QRect& px) {
    const QString text = QString::fromUtf8(control.text ? control.text : "");
    switch (control.kind) {
    case ControlKind::TextLeft:
    case ControlKind::TextCenter:
    case ControlKind::TextRight:
    case ControlKind::Picture:
        return new StaticControl(control, host);
    case ControlKind::GroupBox:
        return new GroupBoxControl(text, host);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, host);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, host);
    case ControlKind::RadioButton: {
        // Exclusive within the group the template's marks make, not among all its siblings: a
        // button in a group follows the group. Auto-exclusive it stays, as Qt tells assistive
        // tools a radio button only when it is.
        return new QRadioButton(text, host);
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, host);
        if (control.styles & style::Digits) {
            static const QRegularExpression digits(QStringLiteral("[0-9]*"));
            edit->setValidator(new QRegularExpressionValidator(digits, edit));
        }
        return edit;
    }
    case ControlKind::ComboBox:
        return MakeCombo(host, px);
    case ControlKind::ListBox: {
        auto* list = new QListWidget(host);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        list->setTextElideMode(Qt::ElideNone);
        // Entries of more than one line stay told apart.
        list->setAlternatingRowColors(true);
        return list;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new ProgressControl(host);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    }
    return nullptr;
}

} // namespace

std::vector<QPointer<QWidget>> DialogBuilder::Build(CDialog& owner, QWidget* host,
                                                    DialogBaseUnits base) {
    InstallAccessibleFactory();
    std::vector<QPointer<QWidget>> widgets;
    QButtonGroup* radioGroup = nullptr;
    for (const ControlTemplate& control : owner.Template().controls) {
        const QRect px =
            DialogUnitsToPixels(QRect(control.x, control.y, control.cx, control.cy), base);
        QWidget* widget = MakeControl(control, host, px);
        widgets.emplace_back(widget);
        if (control.styles & style::GroupStart)
            radioGroup = nullptr;
        if (!widget)
            continue;
        if (control.kind != ControlKind::ComboBox)
            widget->setGeometry(px);
        if (control.id != IDC_STATIC)
            widget->setObjectName(QString::number(control.id));
        if (control.styles & style::Disabled)
            widget->setEnabled(false);
        if (control.styles & style::Hidden)
            widget->hide();

        const int id = control.id;
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            if (!radioGroup) {
                radioGroup = new QButtonGroup(host);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
        }
        if (id == IDC_STATIC)
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QObject::connect(button, &QAbstractButton::clicked, host,
                             [&owner, id] { owner.RouteCommand(BN_CLICKED, id); });
        } else if (auto* picture = qobject_cast<StaticControl*>(widget)) {
            QObject::connect(picture, &StaticControl::clicked, host, [&owner, id, picture] {
                const QPointer<QWidget> clicked(picture);
                // The window's focus, whether or not the window is the active one.
                const bool hadFocus = picture->window()->focusWidget() == picture;
                owner.RouteCommand(BN_CLICKED, id);
                KeepFocusOnSwitch(clicked, hadFocus);
            });
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QObject::connect(combo, &QComboBox::activated, host,
                             [&owner, id] { owner.RouteCommand(CBN_SELENDOK, id); });
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            QObject::connect(list, &QListWidget::itemSelectionChanged, host,
                             [&owner, id] { owner.RouteCommand(LBN_SELCHANGE, id); });
            // Enter on an entry, as a double click: what a list's user expects of either.
            QObject::connect(list, &QListWidget::itemActivated, host,
                             [&owner, id] { owner.RouteCommand(LBN_DBLCLK, id); });
        }
    }
    PrepareAccessibility(owner.Template(), widgets);
    return widgets;
}
