// SPDX-License-Identifier: MIT
#include "tests/support/ui/ui.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "framework/constants.h"
#include "framework/property_page.h"
#include "framework/property_sheet.h"
#include "framework/seams.h"
#include "framework/wnd.h"

namespace uitest {

namespace {

// The result is null for a null widget, for other kinds of control and for a combo box that is not
// editable.
QLineEdit* EditOf(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return nullptr;
}

// ADD_FAILURE does not end the test, so callers still get the null pointer and have to cope with
// it.
QWidget* Require(const CWnd& window, int id) {
    QWidget* widget = Control(window, id);
    if (!widget)
        ADD_FAILURE() << "no control " << id;
    return widget;
}

} // namespace

QWidget* Control(const QWidget* window, int id) {
    if (!window)
        return nullptr;
    // A control's object name is its ID in decimal. Only direct children are searched, so a
    // control inside a page is not found from the sheet; pass the page itself.
    return window->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QWidget* Control(const CWnd& window, int id) {
    return Control(window.GetSafeHwnd(), id);
}

QString Text(const CWnd& window, int id) {
    QWidget* widget = Require(window, id);
    // The casts accept null, so a missing control falls through all of them to the empty string at
    // the end.
    if (QLineEdit* edit = EditOf(widget))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return widget ? widget->windowTitle() : QString();
}

bool IsChecked(const CWnd& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Require(window, id));
    return button && button->isChecked();
}

bool IsShown(const CWnd& window, int id) {
    QWidget* widget = Require(window, id);
    return widget && widget->isVisible();
}

// The focus comes first and the old text is selected, so the first key typed replaces it.
void TypeText(const CWnd& window, int id, const QString& text) {
    QLineEdit* edit = EditOf(Require(window, id));
    if (!edit) {
        ADD_FAILURE() << "control " << id << " has no edit field";
        return;
    }
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    // An empty text has no keys to send, so Delete removes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

void SetText(const CWnd& window, int id, const QString& text) {
    QLineEdit* edit = EditOf(Require(window, id));
    if (!edit) {
        ADD_FAILURE() << "control " << id << " has no edit field";
        return;
    }
    edit->setFocus(Qt::MouseFocusReason);
    // setText emits textChanged but not textEdited, unlike typing.
    edit->setText(text);
}

// A null widget is passed over silently, since the overload that takes an ID has already reported
// it.
void Click(QWidget* widget) {
    if (!widget)
        return;
    if (!widget->isVisible() || !widget->isEnabled()) {
        ADD_FAILURE() << "control " << widget->objectName().toStdString()
                      << (widget->isVisible() ? " is disabled" : " is not shown");
        return;
    }
    // Through the window, as the platform delivers a click: whatever lies on top at that point
    // gets it, so a control covered by another cannot be clicked.
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window) {
        ADD_FAILURE() << "control " << widget->objectName().toStdString() << " has no window";
        return;
    }
    // The event goes to the top-level window, so the point has to be in that window's coordinates.
    const QPoint point = widget->mapTo(top, widget->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
}

void Click(const CWnd& window, int id) {
    Click(Require(window, id));
}

void PickEntry(const CWnd& window, int id, int index) {
    auto* combo = qobject_cast<QComboBox*>(Require(window, id));
    if (!combo) {
        ADD_FAILURE() << "control " << id << " is not a combo box";
        return;
    }
    if (index < 0 || index >= combo->count()) {
        ADD_FAILURE() << "combo box " << id << " has no entry " << index;
        return;
    }
    // The order matters here: the popup is opened, then the entry is scrolled into view, and only
    // then is its position read. Taken earlier, the point could lie outside the viewport.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The index is built from the combo box's own column and root, so it names the same entry that
    // the combo box would show.
    const QModelIndex item = view->model()->index(index, combo->modelColumn(), view->rootIndex());
    view->scrollTo(item);
    const QPoint point = view->visualRect(item).center();
    // A press and release on the entry, as the popup's own mouse handling expects.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

void PressKey(const CWnd& window, int key) {
    QWidget* root = window.GetSafeHwnd();
    if (!root)
        return;
    // This asks for the window's own focus widget, which is known even when the window is not the
    // active one.
    QWidget* target = root->window()->focusWidget();
    QTest::keyClick(target ? target : root, static_cast<Qt::Key>(key));
}

void ClickTab(const CPropertySheet& sheet, int index) {
    auto* tabs = qobject_cast<QTabWidget*>(Control(sheet, AFX_IDC_TAB_CONTROL));
    if (!tabs) {
        ADD_FAILURE() << "sheet has no tabs";
        return;
    }
    QTabBar* bar = tabs->tabBar();
    QWidget* top = bar->window();
    // tabRect is relative to the tab bar, while the click is sent to the window, hence the
    // mapping.
    const QPoint point = bar->mapTo(top, bar->tabRect(index).center());
    if (QWindow* window = top->windowHandle())
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
}

void CloseWindow(const CWnd& window) {
    if (QWidget* widget = window.GetSafeHwnd())
        widget->window()->close();
}

void PumpEvents(int milliseconds) {
    QTest::qWait(milliseconds);
}

// DoModal reaches the modal-run seam, which is replaced here for one run so that it calls the
// body. The pages are passed on as plain pointers, so the caller keeps them alive for the whole
// call.
void RunInSheet(const std::vector<CPropertyPage*>& pages,
                const std::function<void(CPropertySheet&)>& body) {
    CPropertySheet sheet(QStringLiteral("Test"));
    for (CPropertyPage* page : pages)
        sheet.AddPage(page);
    // This has to be a copy: a reference would see the replacement made on the next line.
    const auto previous = CurrentSeams().modalRun;
    CurrentSeams().modalRun = [&](CWnd& window) {
        // Dialogs the body opens go to the seams as they were.
        CurrentSeams().modalRun = previous;
        body(sheet);
        // The body may have closed the sheet itself, in which case there is nothing left to end.
        if (sheet.GetSafeHwnd() && sheet.GetSafeHwnd()->isVisible())
            sheet.EndDialog(IDCANCEL);
        (void)window;
    };
    sheet.DoModal();
    // This also puts the seam back when the sheet ended without reaching it. The replacement
    // refers to locals of this function and must not outlive it.
    CurrentSeams().modalRun = previous;
}

QString SaveScreenshot(QWidget& widget, const QString& name) {
    QString dir = qEnvironmentVariable("CLOCKBENCH_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(CB_DEFAULT_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir))
        return {};
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    // Written whole and renamed into place: the same test runs again at the same time under
    // another locale, and reads its picture back.
    QSaveFile file(path);
    // The file appears under its name only when commit succeeds. After an earlier failure the
    // temporary file is dropped and a picture already there stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !widget.grab().save(&file, "PNG") || !file.commit())
        return {};
    return path;
}

} // namespace uitest
