// SPDX-License-Identifier: MIT
#include "framework/property_sheet.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "framework/accessible_controls.h"
#include "framework/dialog_units.h"
#include "framework/modal_host.h"
#include "framework/property_page.h"

namespace {

// Asks before the user leaves the current tab, so that a page can keep the user on it before
// another page is shown.
using MayLeave = std::function<bool()>;

// Puts the question before the base class sees input that may change the tab, because
// currentChanged comes only after the change, too late to refuse it. A refused event is accepted
// so that it travels no further.
class SheetTabBar : public QTabBar {
public:
    explicit SheetTabBar(MayLeave mayLeave) : m_mayLeave(std::move(mayLeave)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The question runs the page's OnKillActive, so it comes last in the condition: a press on
        // the current tab, or beside the tabs where tabAt gives -1, goes to the base class without
        // asking.
        const int index = tabAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index >= 0 && index != currentIndex() &&
            !m_mayLeave()) {
            event->accept();
            return;
        }
        QTabBar::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const bool moves = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                           key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End;
        // The key alone decides, not whether there is a tab in that direction, so OnKillActive can
        // run without a tab change after it.
        if (moves && !m_mayLeave()) {
            event->accept();
            return;
        }
        QTabBar::keyPressEvent(event);
    }
    // The base class would change tabs on the wheel without asking the page.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

private:
    MayLeave m_mayLeave;
};

// Guards Ctrl+Tab and Ctrl+Shift+Tab (which arrives as Key_Backtab): QTabWidget handles these
// itself, so the check in the tab bar does not cover them.
class SheetTabWidget : public QTabWidget {
public:
    // The member takes its copy before the body moves the parameter into the tab bar, so both
    // guards hold the same question. Qt requires setTabBar before the first tab is added.
    SheetTabWidget(QWidget* parent, MayLeave mayLeave) : QTabWidget(parent), m_mayLeave(mayLeave) {
        setTabBar(new SheetTabBar(std::move(mayLeave)));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool ctrlTab = (event->modifiers() & Qt::ControlModifier) &&
                             (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab);
        // With a single tab there is nowhere to go, so the page is not asked.
        if (ctrlTab && count() > 1 && !m_mayLeave()) {
            event->accept();
            return;
        }
        QTabWidget::keyPressEvent(event);
    }

private:
    MayLeave m_mayLeave;
};

// The area of one tab: as large as the largest page.
class PageArea : public QWidget {
public:
    explicit PageArea(QSize size) : m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

CPropertySheet::CPropertySheet(const QString& caption, CWnd* parent, int selectPage)
    : m_caption(caption), m_parent(parent), m_selectPage(selectPage) {}

CPropertySheet::~CPropertySheet() {
    delete GetSafeHwnd();
}

// Both sides keep plain pointers, so a page must outlive its use by the sheet. Build makes the
// tabs from this list once per run; a page added during a run gets no tab until the next one.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page)
        return;
    page->m_sheet = this;
    m_pages.push_back(page);
}

// Any index out of range gives nullptr; GetActivePage relies on this while m_active is -1.
CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)]
                                                : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(m_active);
}

void CPropertySheet::Build() {
    auto* host = new ModalHost(
        m_parent ? m_parent->GetSafeHwnd() : nullptr, [this] { OnOKButton(); },
        [this] { OnCancelButton(); }, ModalHost::Buttons::MinimiseAndClose);
    const QFont font = DialogFont();
    host->setFont(font);
    host->setObjectName(QStringLiteral("CPropertySheet"));
    host->setWindowTitle(m_caption);
    SetWidget(host);
    const DialogBaseUnits base = BaseUnits(font);

    QSize pageSize(0, 0);
    for (CPropertyPage* page : m_pages) {
        // Each page is measured in its own template's font, and width and height grow separately:
        // pages of 200x150 and 180x220 pixels give an area of 200x220.
        const DialogBaseUnits pageBase = BaseUnits(TemplateFont(page->Template()));
        pageSize = pageSize.expandedTo(
            DialogUnitsToPixels(QSize(page->Template().cx, page->Template().cy), pageBase));
    }

    m_tabs = new SheetTabWidget(host, [this] {
        // Without an active page there is nobody to refuse, so the change is allowed.
        CPropertyPage* page = GetActivePage();
        return !page || page->OnKillActive();
    });
    m_tabs->setObjectName(QString::number(AFX_IDC_TAB_CONTROL));
    m_tabs->tabBar()->setObjectName(QStringLiteral("tabs"));
    m_tabs->setUsesScrollButtons(false);
    for (CPropertyPage* page : m_pages)
        m_tabs->addTab(new PageArea(pageSize), QString::fromUtf8(page->Template().caption));
    const int margin = DialogUnitsToPixelsX(7, base);
    const QSize tabsSize = m_tabs->sizeHint().expandedTo(pageSize);
    m_tabs->setGeometry(margin, margin, tabsSize.width(), tabsSize.height());

    const QSize buttonSize = DialogUnitsToPixels(QSize(50, 14), base);
    const int gap = DialogUnitsToPixelsX(4, base);
    const int buttonsTop = margin + tabsSize.height() + DialogUnitsToPixelsY(7, base);
    const int width = tabsSize.width() + 2 * margin;
    struct SheetButton {
        int id;
        const char* text;
    };
    const SheetButton buttons[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}, {ID_APPLY_NOW, "&Apply"}};
    // Right-aligns three buttons and two gaps. With width 400, margin 10, buttons of 75 and gaps
    // of 6, x starts at 153, then 234 and 315, and the last button ends at 390, one margin from
    // the edge.
    int x = width - margin - 3 * buttonSize.width() - 2 * gap;
    for (const SheetButton& entry : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.text), host);
        button->setObjectName(QString::number(entry.id));
        button->setGeometry(x, buttonsTop, buttonSize.width(), buttonSize.height());
        x += buttonSize.width() + gap;
        switch (entry.id) {
        case IDOK:
            button->setDefault(true);
            QObject::connect(button, &QPushButton::clicked, host, [this] { OnOKButton(); });
            break;
        case IDCANCEL:
            QObject::connect(button, &QPushButton::clicked, host, [this] { OnCancelButton(); });
            break;
        default:
            QObject::connect(button, &QPushButton::clicked, host, [this] { OnApplyButton(); });
            break;
        }
    }
    host->setFixedSize(width, buttonsTop + buttonSize.height() + DialogUnitsToPixelsY(7, base));
    // Connected after the tabs are added: the first addTab makes tab 0 current and emits
    // currentChanged, which would create that page even when the sheet opens on another.
    QObject::connect(m_tabs, &QTabWidget::currentChanged, host,
                     [this](int index) { OnTabChanged(index); });
    UpdateApplyButton();
}

// Makes the page's window on its first visit in a run and reuses it afterwards. It does not ask
// the page being left; callers have settled that before.
bool CPropertySheet::ActivatePage(int index) {
    CPropertyPage* page = GetPage(index);
    if (!page)
        return false;
    if (!page->GetSafeHwnd()) {
        QWidget* area = m_tabs->widget(index);
        page->CreateWindow(area);
        if (QWidget* window = page->GetSafeHwnd()) {
            window->move(0, 0);
            window->show();
            ChainAfter(m_tabs->tabBar(), window);
            // The sheet opens with the focus on the first control of its first page; Ctrl+Tab
            // into a page not yet made leaves the focus on its empty area, and the page's first
            // control takes it from there. A click on a tab keeps the focus on the tabs.
            if (!GetSafeHwnd()->isVisible() || GetSafeHwnd()->focusWidget() == area) {
                if (QWidget* first = FirstTabStop(window))
                    first->setFocus(Qt::TabFocusReason);
            }
        }
    }
    // Set before OnSetActive, so that the page finds itself as the active one there. While its
    // window is being created, GetActivePage still names the previous page.
    m_active = index;
    page->OnSetActive();
    return true;
}

void CPropertySheet::OnTabChanged(int index) {
    if (!m_changingTab)
        ActivatePage(index);
}

bool CPropertySheet::SetActivePage(int index) {
    if (!m_tabs || !GetPage(index))
        return false;
    // Choosing the active page again succeeds without running its OnKillActive.
    if (index == m_active)
        return true;
    CPropertyPage* current = GetActivePage();
    if (current && !current->OnKillActive())
        return false;
    // A change from code bypasses the input guards, hence the question above. This call emits
    // currentChanged at once, so OnTabChanged has activated the new page before it returns.
    m_tabs->setCurrentIndex(index);
    return true;
}

int CPropertySheet::DoModal() {
    // A sheet that already has its window cannot be run a second time.
    if (GetSafeHwnd())
        return -1;
    // Reset before Build and the first ActivatePage, since page code run from there may already
    // call EndDialog.
    m_ended = false;
    m_result = IDCANCEL;
    Build();
    if (!m_pages.empty()) {
        // Clamping needs at least one page. With three pages, a selectPage of 7 opens the last (2)
        // and -1 opens the first (0).
        const int first = std::clamp(m_selectPage, 0, GetPageCount() - 1);
        // setCurrentIndex emits a change only when first is not 0, the tab already current. Muting
        // it and activating explicitly creates the page exactly once in both cases.
        m_changingTab = true;
        m_tabs->setCurrentIndex(first);
        m_changingTab = false;
        ActivatePage(first);
    }
    // If a page ended the sheet while being set up, m_ended is set and the modal loop is skipped;
    // done() called before the loop starts would not keep it from running.
    auto* dialog = qobject_cast<QDialog*>(GetSafeHwnd());
    if (dialog && !m_ended)
        RunModal(*dialog, *this);
    // The pages' windows, their controls and timers end with the sheet's window.
    delete GetSafeHwnd();
    SetWidget(nullptr);
    // The tab widget went with the window, so this plain pointer must be cleared; SetActivePage
    // tests it. With m_active back at -1 the sheet can be run again.
    m_tabs = nullptr;
    m_active = -1;
    return m_result;
}

void CPropertySheet::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    if (auto* dialog = qobject_cast<QDialog*>(GetSafeHwnd()))
        dialog->done(result);
}

bool CPropertySheet::ApplyAll() {
    // The active page is asked first, so a refusal there stops everything before any page has
    // applied.
    CPropertyPage* current = GetActivePage();
    if (current && !current->OnKillActive())
        return false;
    for (CPropertyPage* page : m_pages) {
        // Pages never visited have no window and are skipped. When a later page refuses, those
        // before it have already applied and are not undone.
        if (page->GetSafeHwnd() && !page->OnApply())
            return false;
    }
    // Marks are cleared only after every page accepted, so a refusal leaves Apply as it was.
    for (CPropertyPage* page : m_pages)
        page->m_modified = false;
    UpdateApplyButton();
    return true;
}

void CPropertySheet::OnOKButton() {
    if (ApplyAll())
        EndDialog(IDOK);
}

void CPropertySheet::OnApplyButton() {
    ApplyAll();
}

void CPropertySheet::OnCancelButton() {
    for (CPropertyPage* page : m_pages) {
        if (page->GetSafeHwnd())
            page->OnCancel();
    }
    EndDialog(IDCANCEL);
}

void CPropertySheet::UpdateApplyButton() {
    // A page may call SetModified before the sheet has a window; nothing is updated then, and
    // Build calls this again at its end. Searching direct children only keeps a control inside a
    // page with the same ID from being taken for the button.
    QWidget* apply = GetSafeHwnd() ? GetSafeHwnd()->findChild<QWidget*>(
                                         QString::number(ID_APPLY_NOW), Qt::FindDirectChildrenOnly)
                                   : nullptr;
    if (!apply)
        return;
    const bool modified = std::any_of(m_pages.begin(), m_pages.end(),
                                      [](const CPropertyPage* page) { return page->m_modified; });
    apply->setEnabled(modified);
}
