// SPDX-License-Identifier: MIT
#include "tests/support/ui/seam_recorder.h"

#include <QWidget>
#include <gtest/gtest.h>

#include "framework/constants.h"
#include "framework/dialog.h"
#include "framework/property_sheet.h"

namespace uitest {

namespace {
// A window that is neither a dialog nor a sheet is left as it is.
void EndModal(CWnd& window) {
    if (auto* dialog = dynamic_cast<CDialog*>(&window))
        dialog->EndDialog(IDCANCEL);
    else if (auto* sheet = dynamic_cast<CPropertySheet*>(&window))
        sheet->EndDialog(IDCANCEL);
}
} // namespace

// The handlers capture this object, so they must not be called after it is gone; the destructor
// resets the seams for that reason.
SeamRecorder::SeamRecorder() {
    Seams& seams = CurrentSeams();
    seams.messageBox = [this](const QString& text, unsigned type) {
        messages.push_back(text);
        if (m_whileMessageBox)
            m_whileMessageBox(text);
        // Other boxes return here, before the queue is touched, so a scripted answer waits for the
        // next real question.
        if ((type & MB_YESNO) != MB_YESNO)
            return IDOK;
        // A question nobody scripted is answered No, so that nothing is done unasked.
        if (m_answers.empty())
            return IDNO;
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    };
    seams.openFile = [this](const OpenFileRequest& request) -> std::optional<QString> {
        openFileRequests.push_back(request);
        // A queued nullopt cancels one dialog and is used up by it; an empty queue cancels too,
        // but there is nothing to pop.
        if (m_fileAnswers.empty() || !m_fileAnswers.front()) {
            if (!m_fileAnswers.empty())
                m_fileAnswers.pop_front();
            return std::nullopt;
        }
        const QString path = *m_fileAnswers.front();
        m_fileAnswers.pop_front();
        return path;
    };
    // Only the duration is noted, so code that sleeps goes on at once.
    seams.sleep = [this](int milliseconds) { sleeps.push_back(milliseconds); };
    seams.modalRun = [this](CWnd& window) {
        QWidget* widget = window.GetSafeHwnd();
        const QString name = widget ? widget->objectName() : QString();
        modalRuns.push_back(name);
        if (m_scripts.empty()) {
            ADD_FAILURE() << "modal run of " << name.toStdString() << " without a script";
            EndModal(window);
            return;
        }
        // The script leaves the queue before it runs. If it opens a second dialog, that nested run
        // then takes the next script and not this one again.
        const std::function<void(CWnd&)> script = std::move(m_scripts.front());
        m_scripts.pop_front();
        script(window);
        // A script that leaves its dialog open would leave the test waiting for ever.
        if (QWidget* still = window.GetSafeHwnd(); still && still->isVisible())
            EndModal(window);
    };
}

SeamRecorder::~SeamRecorder() {
    ResetSeams();
    // A leftover script means a dialog the test expected did not open.
    EXPECT_TRUE(m_scripts.empty()) << m_scripts.size() << " modal script(s) never ran";
}

void SeamRecorder::OnNextModal(std::function<void(CWnd&)> script) {
    m_scripts.push_back(std::move(script));
}

void SeamRecorder::AnswerNextOpenFile(std::optional<QString> path) {
    m_fileAnswers.push_back(std::move(path));
}

void SeamRecorder::AnswerNextQuestion(int answer) {
    m_answers.push_back(answer);
}

void SeamRecorder::WhileMessageBox(std::function<void(const QString&)> action) {
    m_whileMessageBox = std::move(action);
}

} // namespace uitest
