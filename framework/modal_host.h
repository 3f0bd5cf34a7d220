// SPDX-License-Identifier: MIT
// The QDialog behind a modal dialog or the property sheet: Enter presses the default button
// (or runs the Enter action when there is none), Escape and the close box run the cancel action.
// Internal to the dialog layer.
#pragma once

#include <QDialog>
#include <functional>

class CWnd;

class ModalHost : public QDialog {
public:
    // The title bar's buttons. Every window of the layer has a fixed size, so none offers
    // maximise; the sheet, the program's only top-level window, can be minimised.
    enum class Buttons { Close, MinimiseAndClose };

    ModalHost(QWidget* parent, std::function<void()> onEnter, std::function<void()> onCancel,
              Buttons buttons = Buttons::Close);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onEnter;
    std::function<void()> m_onCancel;
};

// Runs the dialog application-modal; a modal-run seam, when set, runs inside the loop.
int RunModal(QDialog& dialog, CWnd& window);
