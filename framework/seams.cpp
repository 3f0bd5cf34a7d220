// SPDX-License-Identifier: MIT
#include "framework/seams.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "framework/constants.h"
#include "framework/keep_painted.h"
#include "framework/win_app.h"

namespace {

QString MessageTitle() {
    if (CWinApp* app = AfxGetApp())
        return app->AppName();
    return QCoreApplication::applicationName();
}

int RealMessageBox(const QString& text, unsigned type) {
    const bool yesNo = (type & MB_YESNO) == MB_YESNO;
    QMessageBox box(yesNo ? QMessageBox::Question : QMessageBox::NoIcon, MessageTitle(), text,
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    const int answer = box.exec();
    if (yesNo)
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

// "Name|*.a;*.b|Other (*.c)|*.c||" -> "Name (*.a *.b);;Other (*.c)". Qt shows a filter's name
// with its patterns in parentheses and takes the patterns from there: a name that already
// shows them in parentheses (the usual way to write one) gives them once, from the pattern
// part.
QString QtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString name = parts[i].trimmed();
        if (name.endsWith(QLatin1Char(')'))) {
            const qsizetype open = name.lastIndexOf(QLatin1Char('('));
            if (open > 0)
                name = name.left(open).trimmed();
        }
        entries << QStringLiteral("%1 (%2)").arg(name, patterns);
    }
    return entries.join(QStringLiteral(";;"));
}

std::optional<QString> RealOpenFile(const OpenFileRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    const bool save = (request.flags & OFN_SAVE) != 0;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Without "must exist" any typed name is handed back; opening it is the caller's check.
    dialog.setFileMode((request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
    if (save && (request.flags & OFN_OVERWRITEPROMPT) == 0)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QString suffix = request.defaultExt;
    suffix.remove(QStringLiteral("*."));
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (!request.filter.isEmpty())
        dialog.setNameFilter(QtFilter(request.filter));
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// The thread waits, but the windows stay painted and no input is taken.
void RealSleep(int milliseconds) {
    KeepPainted().Wait(milliseconds);
}

Seams DefaultSeams() {
    return {RealMessageBox, RealOpenFile, RealSleep, nullptr};
}

} // namespace

Seams& CurrentSeams() {
    static Seams seams = DefaultSeams();
    return seams;
}

void ResetSeams() {
    CurrentSeams() = DefaultSeams();
}

int AfxMessageBox(const QString& text, unsigned type) {
    const auto show = CurrentSeams().messageBox;
    return show ? show(text, type) : IDOK;
}

void Sleep(int milliseconds) {
    const auto sleep = CurrentSeams().sleep;
    if (sleep)
        sleep(milliseconds);
}

std::optional<QString> PromptOpenFile(const OpenFileRequest& request) {
    const auto open = CurrentSeams().openFile;
    return open ? open(request) : std::nullopt;
}
