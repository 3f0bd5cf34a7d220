// SPDX-License-Identifier: MIT
// A small dialog of the tests' own: every control kind the layer builds, and counters for what
// reached its handlers.
#pragma once

#include <functional>
#include <vector>

#include "framework/afx.h"

// Gives the framework tests a dialog whose fields serve both as starting values and as results.
// DoDataExchange ties those fields to the controls by ID, and MapMessages routes clicks and list
// choices to handlers that only count or record. A test sets fields or onInit before opening the
// dialog, and reads the counters during or after the run.
enum TestIds {
    IDC_NAME = 101,
    IDC_FIRST = 102,
    IDC_SECOND = 103,
    IDC_FLAG = 104,
    IDC_RADIO_A = 105,
    IDC_RADIO_B = 106,
    IDC_RADIO_C = 107,
    IDC_AFTER = 108,
    IDC_COUNT = 110,
    IDC_PICTURE = 111,
    IDC_LIST = 112,
    IDC_LABEL = 113,
    IDC_PROGRESS = 114,
    IDC_LAMP = 115,
    IDC_COVERED = 116,
};

const DialogTemplate& TestTemplate();

class TestDialog : public CDialog {
public:
    explicit TestDialog(const DialogTemplate& tmpl = TestTemplate())
        : CDialog(tmpl, QStringLiteral("TestDialog")) {}

    QString m_name = QStringLiteral("hello");
    int m_first = 5;
    int m_second = 7;
    int m_flag = 1;
    // Zero-based within the group that starts at IDC_RADIO_A, so 2 selects C.
    int m_radio = 2;
    int m_after = 0;
    CComboBox m_list;
    CProgressCtrl m_progress;

    int okCount = 0;
    int countClicks = 0;
    int pictureClicks = 0;
    int coveredClicks = 0;
    std::vector<int> picks; // GetCurSel at each CBN_SELENDOK
    std::vector<int> ticks;
    std::function<void(TestDialog&)> onInit;
    std::vector<int> extraIds; // exchanged as text after the others

protected:
    void MapMessages() override {
        OnClicked(IDC_COUNT, &TestDialog::OnCount);
        OnClicked(IDC_PICTURE, &TestDialog::OnPicture);
        OnClicked(IDC_COVERED, &TestDialog::OnCovered);
        OnSelEndOk(IDC_LIST, &TestDialog::OnPick);
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, IDC_NAME, m_name);
        DDX_Text(dx, IDC_FIRST, m_first);
        DDX_Text(dx, IDC_SECOND, m_second);
        DDX_Check(dx, IDC_FLAG, m_flag);
        DDX_Radio(dx, IDC_RADIO_A, m_radio);
        DDX_Check(dx, IDC_AFTER, m_after);
        DDX_Control(dx, IDC_LIST, m_list);
        DDX_Control(dx, IDC_PROGRESS, m_progress);
        for (int id : extraIds) {
            // A throwaway target: the exchange with these IDs is made for its own sake and the
            // text is dropped.
            QString ignored;
            DDX_Text(dx, id, ignored);
        }
    }
    bool OnInitDialog() override {
        // The base class goes first, so that onInit works on a dialog that is already set up and
        // can override its values.
        CDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return true;
    }
    void OnOK() override {
        // Counted before the base class acts, so an OK that does not close the dialog counts too.
        ++okCount;
        CDialog::OnOK();
    }
    void OnTimer(int id) override { ticks.push_back(id); }

private:
    void OnCount() { ++countClicks; }
    void OnPicture() { ++pictureClicks; }
    void OnCovered() { ++coveredClicks; }
    // Reads the selection at the moment of the event, so picks shows what a handler would see
    // then.
    void OnPick() { picks.push_back(m_list.GetCurSel()); }
};
