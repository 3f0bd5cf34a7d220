// SPDX-License-Identifier: MIT
// The real open-file dialog behind PromptOpenFile, as the user sees it: each filter's patterns
// shown once, whether or not its name already shows them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>

#include "framework/constants.h"
#include "framework/seams.h"
#include "tests/support/ui/ui.h"

namespace {

// Runs the real dialog for the request and returns its filters as it lists them.
QStringList ShownFilters(const OpenFileRequest& request, const QString& screenshot = {}) {
    ResetSeams();
    QStringList shown;
    bool found = false;
    // The dialog is modal: look at it from inside its loop, then cancel it.
    std::function<void()> look = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, look);
            return;
        }
        found = true;
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
        }
        if (!screenshot.isEmpty())
            uitest::SaveScreenshot(*dialog, screenshot);
        dialog->reject();
    };
    QTimer::singleShot(0, look);
    EXPECT_FALSE(PromptOpenFile(request).has_value());
    EXPECT_TRUE(found) << "no file dialog was shown";
    return shown;
}

TEST(FileDialog, EachFilterShowsItsPatternsOnce) {
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        // The register page's filter, whose names show their patterns.
        {"Clockbench register sets (*.cbregs)|*.cbregs|All files (*)|*||",
         {"Clockbench register sets (*.cbregs)", "All files (*)"}},
        // A name without them gets them from the pattern part, ';' between patterns.
        {"Images|*.bin;*.hex||", {"Images (*.bin *.hex)"}},
        // A name showing other patterns than it has shows the ones it has.
        {"Firmware (*.fw)|*.bin||", {"Firmware (*.bin)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const QStringList shown =
            ShownFilters({QStringLiteral("registers.cbregs"), QStringLiteral("cbregs"),
                          QString::fromUtf8(c.filter), OFN_SAVE},
                         c.shown.size() == 2 ? "file_dialog_save" : "");
        EXPECT_EQ(shown.join(" | ").toStdString(), c.shown.join(" | ").toStdString());
    }
}

} // namespace
