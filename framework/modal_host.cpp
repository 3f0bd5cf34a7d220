// SPDX-License-Identifier: MIT
#include "framework/modal_host.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "framework/seams.h"

ModalHost::ModalHost(QWidget* parent, std::function<void()> onEnter, std::function<void()> onCancel,
                     Buttons buttons)
    : QDialog(parent), m_onEnter(std::move(onEnter)), m_onCancel(std::move(onCancel)) {
    // Without the customise hint the X11 window manager is offered every function, maximise
    // included, whatever the size constraints say.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (buttons == Buttons::MinimiseAndClose)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
}

void ModalHost::reject() {
    // Escape and the close box: the owner decides whether the window closes.
    if (m_onCancel)
        m_onCancel();
}

void ModalHost::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        // A focused push button is the default while it has the focus (Qt's auto-default).
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible()) {
                if (button->isEnabled())
                    button->click();
                return;
            }
        }
        if (m_onEnter)
            m_onEnter();
        return;
    }
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_onCancel)
            m_onCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

int RunModal(QDialog& dialog, CWnd& window) {
    dialog.setWindowModality(Qt::ApplicationModal);
    if (auto script = CurrentSeams().modalRun)
        QTimer::singleShot(0, &dialog, [script, &window] { script(window); });
    return dialog.exec();
}
