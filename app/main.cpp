// SPDX-License-Identifier: MIT
// Clockbench: the desktop companion of the Orvane evaluation board. Everything happens in the page
// sheet the application object runs; the command line only picks a board and a file to offer.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/command_line.h"
#include "app/display_probe.h"
#include "app/eval_app.h"
#include "app/stop_signals.h"
#include "framework/dialog_units.h"
#include "framework/picture_cache.h"
#include "framework/program_style.h"
#include "model/printable_text.h"
#include "ops/recording.h"
#include "ops/standard_streams.h"

#include <chrono>
#include <string>
#include <string_view>

namespace {

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A display to open, or a platform chosen by hand (offscreen, vnc, ...).
bool HasDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

// "DISPLAY ':99'" and the others that are set: what Qt tried to open.
std::string DisplaysNamed() {
    std::string named;
    for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (!Set(variable))
            continue;
        if (!named.empty())
            named += ", ";
        named += std::string(variable) + " '" + PrintableText(std::getenv(variable)) + "'";
    }
    return named;
}

// Qt connects to the X server (not a Wayland compositor): DISPLAY with no platform chosen and no
// compositor named, or the xcb platform chosen by hand.
bool UsesX11() {
    if (!Set("DISPLAY"))
        return false;
    if (!Set("QT_QPA_PLATFORM"))
        return !Set("WAYLAND_DISPLAY");
    return std::string_view(std::getenv("QT_QPA_PLATFORM")).starts_with("xcb");
}

// While the application object starts, a display that cannot be reached makes Qt end the
// program with an abort and advice to reinstall it: say which display it was and exit 1, as
// without any. Qt's own lines before that (which plugin failed and why) still go out.
QtMessageHandler g_qtHandler = nullptr;

void StartingMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_qtHandler)
            g_qtHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    std::fprintf(stderr,
                 "clockbench: cannot open the display (%s): it does not answer or is not "
                 "there.\nclockbench-cli reaches the board from a terminal.\n",
                 DisplaysNamed().c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    DropUnreadMessages();
    // Answered before Qt starts, so that --help and --version work without a display.
    const ProgramOptions options = ParseProgramOptions({argv + 1, argv + argc});
    switch (options.action) {
    case ProgramOptions::Action::Help:
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Version:
        std::fputs(ProgramVersion().c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Error:
        std::fprintf(stderr, "clockbench: %s\nTry 'clockbench --help'.\n",
                     PrintableText(options.error).c_str());
        return 2;
    case ProgramOptions::Action::Run:
        break;
    }
    // Without a display Qt ends the program with an abort and tells the user to reinstall it.
    if (!HasDisplay()) {
        std::fputs(
            "clockbench: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): it needs a "
            "desktop session.\nclockbench-cli reaches the board from a terminal.\n",
            stderr);
        return 1;
    }
    // A server that took the connection and never answers would hold Qt's start without a word.
    if (UsesX11() &&
        ProbeXDisplay(std::getenv("DISPLAY"), std::chrono::seconds(5)) == DisplayProbe::Silent) {
        std::fprintf(stderr,
                     "clockbench: the display (%s) does not answer: its server is there but "
                     "did not answer within 5 s.\nclockbench-cli reaches the board from a "
                     "terminal.\n",
                     DisplaysNamed().c_str());
        return 1;
    }
    ChooseWaylandTextInput();
    if (!options.recordTo.empty()) {
        std::string why;
        if (!ProgramRecorder().Start(options.recordTo, why)) {
            std::fprintf(stderr, "clockbench: cannot record to %s: %s\n",
                         PrintableText(options.recordTo).c_str(), why.c_str());
            return 1;
        }
    }
    // The library reads the choice when it opens the bridge, at start-up and at every reconnect.
    if (!options.device.empty())
        setenv("PYXALINK_DEVICE", options.device.c_str(), 1);

    // Qt would take its own options (-style, -platform ...) from the remaining arguments; they
    // have all been read above, so it gets the program name alone.
    int qtArgc = 1;
    g_qtHandler = qInstallMessageHandler(StartingMessage);
    QApplication application(qtArgc, argv);
    qInstallMessageHandler(g_qtHandler);
    QApplication::setApplicationName(QStringLiteral("Clockbench"));
    QApplication::setStyle(new ProgramStyle);
    QApplication::setFont(DialogFont());
    // Rendered at build time: the SVG took the icon plugin and a parse before the first frame.
    UseBuiltPicturesOfThisBuild();
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QImage built = BuiltPicture(QStringLiteral("clockbench"), QSize(size, size));
        if (!built.isNull())
            icon.addPixmap(QPixmap::fromImage(std::move(built)));
    }
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/pictures/clockbench.svg"));
    QApplication::setWindowIcon(icon);
    theApp.SetFileToLoad(options.fileToLoad);
    CloseOnStopSignals();
    theApp.InitInstance();
    return StopSignalExitStatus(0);
}
