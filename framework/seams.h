// SPDX-License-Identifier: MIT
// Everything that blocks or waits goes through here, so that tests can run without a person and
// without real time: message boxes, the open-file dialog, Sleep, and the start of a modal run.
// The defaults are the real ones (QMessageBox, QFileDialog, a sleep that keeps painting).
#pragma once

#include <QString>
#include <functional>
#include <optional>

class CWnd;

struct OpenFileRequest {
    QString initialName; // "OrvaneFw.bin"
    QString defaultExt;  // "*.bin" or "bin"
    QString filter;      // "" for none; else "Name|*.ext|Name|*.ext||"
    unsigned flags = 0;  // OFN_*
};

struct Seams {
    // Shows text with an OK button (IDOK) or, for MB_YESNO, Yes and No (IDYES or IDNO).
    std::function<int(const QString& text, unsigned type)> messageBox;
    // The chosen path, or nothing when the user cancels; OFN_SAVE in flags asks for a name to
    // save under.
    std::function<std::optional<QString>(const OpenFileRequest& request)> openFile;
    std::function<void(int milliseconds)> sleep;
    // When set, runs inside every modal loop (dialog or sheet) once it has started, with the
    // dialog or sheet; it drives the controls and ends the run (EndDialog, OK, Cancel...).
    std::function<void(CWnd& window)> modalRun;
};

// The seams in use; tests assign members.
Seams& CurrentSeams();
// Back to the real implementations.
void ResetSeams();

// The application-modal message box with the program's name as title. Returns IDOK, or IDYES /
// IDNO for MB_YESNO.
int AfxMessageBox(const QString& text, unsigned type = 0 /* MB_OK */);
// Blocks the calling (user-interface) thread; the windows keep being painted meanwhile, no
// input is taken and no timer of the layer fires.
void Sleep(int milliseconds);
// The open-file dialog.
std::optional<QString> PromptOpenFile(const OpenFileRequest& request);
