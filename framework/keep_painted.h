// SPDX-License-Identifier: MIT
// Keeps the windows painted while a long operation holds the user-interface thread (a firmware
// download, the power-up waits). Pages hand it to such an operation and call it between
// transfers: it repaints whatever needs it — controls the operation changed, areas another
// window uncovered, a window moved over the program — and takes no user input (clicks and keys
// wait until the operation is over, a close request is refused), and no timer of a page or a
// dialog fires meanwhile, so that a tick never runs inside another or inside the operation.
#pragma once

#include <QElapsedTimer>

class KeepPainted {
public:
    // Paints what needs painting; does work at most once a frame, so it may be called after
    // every transfer.
    void operator()();
    // Waits this long, painting meanwhile.
    void Wait(int milliseconds);

    // True while the helper handles events: the layer's timers hold off then.
    static bool Painting();

private:
    QElapsedTimer m_sincePainted;
};
