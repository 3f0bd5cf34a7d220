// SPDX-License-Identifier: MIT
#include "framework/win_app.h"

#include <QCoreApplication>

namespace {
CWinApp* g_app = nullptr;
}

// The pointer is kept, not copied, so the characters must outlive this object.
CWinApp::CWinApp(const char* appName) : m_appName(appName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // An earlier instance being destroyed must not clear the registration of a later one.
    if (g_app == this)
        g_app = nullptr;
}

bool CWinApp::InitInstance() {
    return true;
}

QString CWinApp::AppName() const {
    if (m_appName)
        return QString::fromUtf8(m_appName);
    return QCoreApplication::applicationName();
}

CWinApp* AfxGetApp() {
    return g_app;
}
