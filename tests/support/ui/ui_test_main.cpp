// SPDX-License-Identifier: MIT
// The main of every user-interface test program. Test discovery runs the program at build time
// without a display, so the platform defaults to offscreen, and listing needs no QApplication.
#include <QApplication>
#include <gtest/gtest.h>

#include "framework/dialog_units.h"
#include "framework/program_style.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clockbench"));
    QApplication::setStyle(new ProgramStyle); // the program's own, as main() sets it
    QApplication::setFont(DialogFont());
    return RUN_ALL_TESTS();
}
