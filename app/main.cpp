// SPDX-License-Identifier: MIT
// Clockbench: the desktop companion of the Orvane evaluation board. It takes no command line
// options; everything happens in the page sheet the application object runs.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStyleFactory>

#include "app/eval_app.h"
#include "framework/dialog_units.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clockbench"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(DialogFont());
    const QString icon = QStringLiteral(":/pictures/clockbench.svg");
    if (QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));
    theApp.InitInstance();
    return 0;
}
