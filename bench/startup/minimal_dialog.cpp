// SPDX-License-Identifier: MIT
// The yardstick for start-up: the least a Qt Widgets program of the same shape does before its
// first frame, a dialog holding a tab widget with five tabs.
#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    auto* tabs = new QTabWidget(&dialog);
    for (const char* name : {"One", "Two", "Three", "Four", "Five"})
        tabs->addTab(new QWidget, QString::fromLatin1(name));
    (new QVBoxLayout(&dialog))->addWidget(tabs);
    dialog.resize(880, 560);
    return dialog.exec();
}
