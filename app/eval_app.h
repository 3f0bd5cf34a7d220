// SPDX-License-Identifier: MIT
// The application object: opens the bridge (or hands the driver package over), derives the chip
// address from the board, runs the page sheet, closes the bridge.
#pragma once

#include <string>

#include "framework/win_app.h"

// The current directory as it was at start-up; empty when it did not fit the 512-character
// buffer it is captured through. Its one reader is the driver package hand-over.
extern std::string g_workDir;

class CEvalApp : public CWinApp {
public:
    CEvalApp();
    // Runs the whole program; returns false so that nothing else runs after it.
    bool InitInstance() override;

    // A register-set file offered for loading once the sheet is up; empty for none.
    void SetFileToLoad(std::string path) { m_fileToLoad = std::move(path); }

private:
    std::string m_fileToLoad;
};

extern CEvalApp theApp;

// The sheet's caption.
extern const char* const kSheetCaption;
