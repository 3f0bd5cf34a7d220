// SPDX-License-Identifier: MIT
#include "framework/dialog.h"

#include <QDialog>
#include <QWidget>
#include <algorithm>

#include "framework/accessible_controls.h"
#include "framework/dialog_builder.h"
#include "framework/dialog_units.h"
#include "framework/modal_host.h"

// Takes a dialog from window creation to its result code. CreateWindow builds the host, the
// controls and the handler map, then lets OnInitDialog load the members into the controls; DoModal
// runs the host until EndDialog and then deletes the window. Clicks, Enter and Escape all meet in
// RouteCommand, which looks for a handler before falling back to OnOK or OnCancel. The template is
// held by reference and must outlive the dialog.
CDialog::CDialog(const DialogTemplate& tmpl, const QString& className, CWnd* parent)
    : m_template(tmpl), m_className(className), m_parent(parent) {}

CDialog::~CDialog() {
    // The window's handlers point at this object; it must not outlive it.
    delete GetSafeHwnd();
}

QWidget* CDialog::NewHostWidget(QWidget* parent) {
    return new ModalHost(
        parent, [this] { OnEnterKey(); }, [this] { OnEscapeKey(); });
}

bool CDialog::CreateWindow(QWidget* parent) {
    if (GetSafeHwnd())
        return false;
    QWidget* host = NewHostWidget(parent);
    const QFont font = TemplateFont(m_template);
    host->setFont(font);
    host->setObjectName(m_className);
    host->setWindowTitle(QString::fromUtf8(m_template.caption));
    // Dialog units scale with the font, so the base is taken from the very font the host passes on
    // to its controls.
    const DialogBaseUnits base = BaseUnits(font);
    host->setFixedSize(DialogUnitsToPixels(QSize(m_template.cx, m_template.cy), base));
    // The window and m_controls must be in place before OnInitDialog: UpdateData returns false
    // without a window, and the DDX functions find their widgets in m_controls.
    SetWidget(host);
    m_controls = DialogBuilder::Build(*this, host, base);
    // MapMessages runs for every new window; without this a second DoModal would add each handler
    // again.
    m_handlers.clear();
    MapMessages();
    // As of old, true from OnInitDialog gives the focus to the first control; a page gets it
    // from its sheet, once it is shown.
    if (OnInitDialog() && qobject_cast<QDialog*>(host)) {
        if (QWidget* first = FirstTabStop(host))
            first->setFocus(Qt::TabFocusReason);
    }
    return true;
}

// IDC_STATIC can belong to many controls, so it names none. For a repeated ID the first in the
// template wins.
QWidget* CDialog::ControlWidget(int id) const {
    if (id == IDC_STATIC)
        return nullptr;
    for (std::size_t i = 0; i < m_controls.size() && i < m_template.controls.size(); ++i) {
        if (m_template.controls[i].id == id)
            return m_controls[i].data();
    }
    return nullptr;
}

int CDialog::DoModal() {
    m_ended = false;
    m_result = IDCANCEL;
    if (!CreateWindow(m_parent ? m_parent->GetSafeHwnd() : nullptr))
        return -1;
    auto* dialog = qobject_cast<QDialog*>(GetSafeHwnd());
    // OnInitDialog may already have called EndDialog; the modal loop is then skipped and the given
    // result returned.
    if (dialog && !m_ended)
        RunModal(*dialog, *this);
    delete GetSafeHwnd();
    SetWidget(nullptr);
    m_controls.clear();
    return m_result;
}

void CDialog::EndDialog(int result) {
    // Stored first, so that the result stands even when the host is not a QDialog or the loop has
    // not started.
    m_result = result;
    m_ended = true;
    if (auto* dialog = qobject_cast<QDialog*>(GetSafeHwnd()))
        dialog->done(result);
}

bool CDialog::UpdateData(bool saveAndValidate) {
    if (!GetSafeHwnd())
        return false;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

void CDialog::DoDataExchange(CDataExchange* /*dx*/) {}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    // When validation fails the dialog stays open for the entry to be corrected.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::AddHandler(int code, int id, std::function<void()> handler) {
    m_handlers.push_back({code, id, std::move(handler)});
}

void CDialog::RouteCommand(int code, int id) {
    // The first matching handler wins. One registered for IDOK or IDCANCEL replaces OnOK or
    // OnCancel, which then run only if it calls them.
    for (const Handler& handler : m_handlers) {
        if (handler.code == code && handler.id == id) {
            // A copy: the handler may run a modal loop in which the map is rebuilt.
            const std::function<void()> call = handler.call;
            call();
            return;
        }
    }
    if (code == BN_CLICKED && id == IDOK)
        OnOK();
    else if (code == BN_CLICKED && id == IDCANCEL)
        OnCancel();
}

void CDialog::OnEnterKey() {
    RouteCommand(BN_CLICKED, IDOK);
}

void CDialog::OnEscapeKey() {
    RouteCommand(BN_CLICKED, IDCANCEL);
}

void CDialog::NoteUnknownId(int id) {
    // Each ID is kept once, so repeated exchanges do not make the list grow.
    if (std::find(m_unknownIds.begin(), m_unknownIds.end(), id) == m_unknownIds.end())
        m_unknownIds.push_back(id);
}
