// SPDX-License-Identifier: MIT
// CWinApp: the application object. The program's one instance is a global; main() creates the
// QApplication and calls InitInstance, whose result ends the program.
#pragma once

#include <QString>

class CWinApp {
public:
    // appName nullptr: the program's name.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance();
    QString AppName() const;

private:
    const char* m_appName;
};

CWinApp* AfxGetApp();
