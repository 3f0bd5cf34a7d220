// SPDX-License-Identifier: MIT
// Replaces every seam of the dialog layer for one test and records what went through it.
// Modal runs take their scripts in order; a modal run without a script fails the test and is
// cancelled, so a test never hangs on a dialog.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "framework/seams.h"

class CWnd;

namespace uitest {

class SeamRecorder {
public:
    SeamRecorder();  // installs itself
    ~SeamRecorder(); // restores the real seams
    SeamRecorder(const SeamRecorder&) = delete;
    SeamRecorder& operator=(const SeamRecorder&) = delete;

    // The next modal run (dialog or sheet) runs this script inside its loop; a dialog the script
    // leaves open is cancelled when it returns.
    void OnNextModal(std::function<void(CWnd& window)> script);
    // Answers of the next open-file dialogs, in order; without one the dialog is cancelled.
    void AnswerNextOpenFile(std::optional<QString> path);
    // Answers of the next Yes/No boxes (IDYES or IDNO), in order; without one the answer is No.
    void AnswerNextQuestion(int answer);
    // Runs inside every message box (after it is recorded), e.g. to let timers fire.
    void WhileMessageBox(std::function<void(const QString& text)> action);

    std::vector<QString> messages;
    std::vector<int> sleeps;
    std::vector<OpenFileRequest> openFileRequests;
    std::vector<QString> modalRuns; // objectName of each dialog or sheet run

private:
    std::deque<std::function<void(CWnd&)>> m_scripts;
    std::deque<std::optional<QString>> m_fileAnswers;
    std::deque<int> m_answers;
    std::function<void(const QString&)> m_whileMessageBox;
};

} // namespace uitest
