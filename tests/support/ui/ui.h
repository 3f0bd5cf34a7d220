// SPDX-License-Identifier: MIT
// Driving dialogs and pages in tests as a user would: find a control by ID, type, click, pick a
// list entry, let time pass; and pictures of what the user sees.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class CPropertyPage;
class CPropertySheet;
class CWnd;

namespace uitest {

// The control with this ID on the window (dialog, page or sheet), or nullptr.
QWidget* Control(const CWnd& window, int id);
QWidget* Control(const QWidget* window, int id);
template <class W> W* ControlAs(const CWnd& window, int id) {
    return qobject_cast<W*>(Control(window, id));
}

// What the control shows: edit text, caption, combo edit field.
QString Text(const CWnd& window, int id);
bool IsChecked(const CWnd& window, int id);
// Shown (itself and its window), as the user would see it.
bool IsShown(const CWnd& window, int id);

// Replaces an edit's (or a combo box's edit field's) text with keystrokes: select all, type.
// Validators apply, as they do to typing.
void TypeText(const CWnd& window, int id, const QString& text);
// Replaces the text as pasting would, bypassing what typing is limited to.
void SetText(const CWnd& window, int id, const QString& text);
// A left click in the middle of the control (button, check box, radio button, picture). The
// control must be shown and enabled, else the test fails and nothing is clicked.
void Click(const CWnd& window, int id);
void Click(QWidget* widget);
// Opens a combo box's list and clicks the entry at this position.
void PickEntry(const CWnd& window, int id, int index);
// A key press and release on the widget with the focus in the window (or the window itself).
void PressKey(const CWnd& window, int key);
// Clicks the tab at this position of a sheet.
void ClickTab(const CPropertySheet& sheet, int index);
// Asks the close box of the window to close it.
void CloseWindow(const CWnd& window);

// Processes events (timers included) for this long.
void PumpEvents(int milliseconds);

// Runs the pages in a sheet; body runs inside the sheet's modal loop with the sheet shown and
// the first page active; the sheet is cancelled when body returns (unless body closed it).
// Needs a SeamRecorder (or another modal-run seam) installed.
void RunInSheet(const std::vector<CPropertyPage*>& pages,
                const std::function<void(CPropertySheet&)>& body);

// Writes widget.grab() as <name>.png into $CLOCKBENCH_SCREENSHOT_DIR, else <build>/screenshots;
// returns the file's path (empty on failure).
QString SaveScreenshot(QWidget& widget, const QString& name);

} // namespace uitest
