// SPDX-License-Identifier: MIT
// CDialog: a modal dialog built from a DialogTemplate.
//
// DoModal creates the window and its controls, runs DoDataExchange through OnInitDialog and then
// runs the dialog application-modal until EndDialog; it returns the code given to EndDialog.
// Enter presses the default button (ID 1 means OnOK); Escape and the close box mean OnCancel.
// Buttons with ID 1 and 2 without a handler of their own run OnOK and OnCancel.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "framework/constants.h"
#include "framework/data_exchange.h"
#include "framework/dialog_template.h"
#include "framework/wnd.h"

class QWidget;

class CDialog : public CWnd {
public:
    // className becomes the window's objectName ("CDividerMDlg").
    CDialog(const DialogTemplate& tmpl, const QString& className, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual int DoModal();
    void EndDialog(int result);

    // Runs DoDataExchange; false when a control failed validation.
    bool UpdateData(bool saveAndValidate = true);

    const DialogTemplate& Template() const { return m_template; }
    const QString& ClassName() const { return m_className; }

    // IDs that DoDataExchange asked for and the template does not have (a page/template mismatch).
    const std::vector<int>& UnknownControlIds() const { return m_unknownIds; }

protected:
    // Lists the handlers with OnClicked / OnSelEndOk; called once when the window is created.
    virtual void MapMessages() {}
    virtual void DoDataExchange(CDataExchange* dx);
    // Base: UpdateData(false); returns true.
    virtual bool OnInitDialog();
    // Base: UpdateData(true), and EndDialog(IDOK) only if it succeeded.
    virtual void OnOK();
    // Base: EndDialog(IDCANCEL).
    virtual void OnCancel();

    // BN_CLICKED from a button, check box, radio button or clickable picture.
    template <class T> void OnClicked(int id, void (T::*handler)()) {
        AddHandler(BN_CLICKED, id, [this, handler] { (static_cast<T*>(this)->*handler)(); });
    }
    // CBN_SELENDOK: the user picked an entry of a combo box's list.
    template <class T> void OnSelEndOk(int id, void (T::*handler)()) {
        AddHandler(CBN_SELENDOK, id, [this, handler] { (static_cast<T*>(this)->*handler)(); });
    }

    // LBN_SELCHANGE and LBN_DBLCLK: a list box's selection moved, an entry was double-clicked
    // or Enter was pressed on it.
    template <class T> void OnSelChange(int id, void (T::*handler)()) {
        AddHandler(LBN_SELCHANGE, id, [this, handler] { (static_cast<T*>(this)->*handler)(); });
    }
    template <class T> void OnDblClk(int id, void (T::*handler)()) {
        AddHandler(LBN_DBLCLK, id, [this, handler] { (static_cast<T*>(this)->*handler)(); });
    }

    // Builds the window as a child of parent (nullptr: a top-level QDialog) with all controls,
    // maps the messages and runs OnInitDialog.
    bool CreateWindow(QWidget* parent);
    // The window behind the dialog: a top-level modal dialog (a page makes a child widget).
    virtual QWidget* NewHostWidget(QWidget* parent);

public:
    // Delivers a notification as the control with this ID does (BN_CLICKED of ID 1 or 2 without a
    // handler of its own runs OnOK or OnCancel).
    void RouteCommand(int code, int id);

private:
    friend class CDataExchange;
    friend class DialogBuilder;
    friend void DDX_Radio(CDataExchange*, int, int&);

    void AddHandler(int code, int id, std::function<void()> handler);
    void NoteUnknownId(int id);
    // The template's control with this ID, found in template order without a name lookup (a
    // page's exchange runs every second); nullptr when there is none.
    QWidget* ControlWidget(int id) const;
    // Enter, Escape, the close box.
    void OnEnterKey();
    void OnEscapeKey();

    struct Handler {
        int code;
        int id;
        std::function<void()> call;
    };

    const DialogTemplate& m_template;
    QString m_className;
    CWnd* m_parent;
    std::vector<Handler> m_handlers;
    std::vector<int> m_unknownIds;
    std::vector<QPointer<QWidget>> m_controls; // template order
    bool m_ended = false;
    int m_result = IDCANCEL;
};
