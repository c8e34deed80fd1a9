/*
 * Draws the main window in each variant of a fixed table and saves a picture and a text dump for
 * each. render() loads the state, selects a task and finds the window by its title; then, for each
 * variant, it sets colours and size, waits for the window to settle, and writes both files. State
 * and window can vanish during any wait, so both are held by guards and tested again afterwards.
 * Errors thrown while drawing or writing end the run with one line on the error stream.
 */
#include "shell/DiagnosticSnapshots.h"

#include "platform/BuildIdentity.h"
#include "platform/L10n.h"
#include "shell/SnapshotDump.h"
#include "state/AppState.h"
#include "support/Files.h"
#include "ui/Appearance.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cerrno>
#include <stdexcept>

namespace pelmora {

namespace {

struct Variant {
    const char* name;
    int width;
    ColorScheme scheme;
};

// The name becomes the base of the file names. The narrow variant comes last, so the window is
// still narrow when the loop ends.
constexpr Variant variants[] = {
    {"light", DiagnosticSnapshots::wideWidth, ColorScheme::light},
    {"dark", DiagnosticSnapshots::wideWidth, ColorScheme::dark},
    {"narrow", DiagnosticSnapshots::narrowWidth, ColorScheme::light},
};

// Needs the exact title. If several windows share it, which one is found depends on Qt's list
// order.
QWidget* findWindow(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == title)
            return widget;
    return nullptr;
}

// The main window's content: the MainWindow in the window, or the window itself.
QWidget* contentOf(QWidget* window)
{
    if (qobject_cast<MainWindow*>(window) != nullptr)
        return window;
    if (auto* content = window->findChild<MainWindow*>())
        return content;
    return window;
}

void writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed at once, because the program runs on and a reader on a pipe would otherwise wait for
    // the buffer to fill.
    std::fflush(stream);
}

// Replaces the file in place (an image is not worth a rename); errors carry the path and the reason.
void writeImage(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so a truncated image does not pass as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        // FileError should carry a reason, so EIO stands in when errno holds none.
        const int error = errno != 0 ? errno : EIO;
        throw veltrum::FileError(QStringLiteral("write"), path, error);
    }
}

// Gives "none" both without a selection and when the selected task is no longer in the file.
QString selectedTitle(const AppState& state)
{
    if (const std::optional<veltrum::Uuid>& id = state.selectedID())
        for (const veltrum::TodoTask& task : state.file().tasks)
            if (task.id == *id)
                return task.title;
    return QStringLiteral("none");
}

} // namespace

QString DiagnosticSnapshots::mainWindowTitle()
{
    return BuildIdentity::isDevelopment() ? QStringLiteral("Pelmora Dev") : QStringLiteral("Pelmora");
}

// The parameters are taken by value and live in the coroutine's frame, so the caller need not
// outlast the run.
QCoro::Task<void> DiagnosticSnapshots::render(DiagnosticSnapshots snapshots, QPointer<AppState> state, QString folder)
{
    if (!state)
        co_return;
    co_await state->load(false);
    if (!state)
        co_return;
    // The list must be switched before tasks() is read, or the first task could come from another
    // list.
    state->setSelection(veltrum::ListSelection::upcoming());
    if (const QList<veltrum::TodoTask> upcoming = state->tasks(); !upcoming.isEmpty())
        state->selectTask(upcoming.first().id);

    QPointer<QWidget> window = findWindow(snapshots.windowTitle);
    if (!window)
        co_return;
    window->show();
    window->raise();
    window->activateWindow();

    try {
        veltrum::Files::createDirectories(folder, 0755, false);
        // Catches a path that exists but is not a folder, before any drawing starts.
        if (!QFileInfo(folder).isDir())
            throw veltrum::FileError(QStringLiteral("create the folder"), folder, ENOTDIR);

        for (const Variant& variant : variants) {
            Appearance::shared().setWindowOverride(window, variant.scheme);
            window->resize(variant.width, height);
            // Waiting hands control back to the event loop, which is what lets the new size and
            // colours take effect. Without it, grab() could catch the previous variant's layout.
            co_await veltrum::sleepFor(settleMs, snapshots.cancel, snapshots.timers);
            // Thrown rather than returned, so that a cancelled run is reported through the same
            // "Snapshot failed" line as a file error.
            if (snapshots.cancel.isCancelled())
                throw std::runtime_error("The snapshots were cancelled.");
            if (!window || !state)
                co_return;
            // A window manager may refuse a size, as tiling ones do. The run then notes the real
            // size and draws the window as it is.
            if (window->size() != QSize(variant.width, height))
                writeLine(snapshots.err,
                          QStringLiteral("Snapshot note: the window manager keeps the %1 window at %2 x %3.")
                              .arg(QString::fromLatin1(variant.name))
                              .arg(window->width())
                              .arg(window->height()));

            const QString base = QDir(folder).filePath(QString::fromLatin1(variant.name));
            QWidget* content = contentOf(window);
            const QPixmap picture = content->grab();
            if (!picture.isNull()) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // An image that cannot be encoded is left out; its dump is still written.
                if (picture.save(&buffer, "PNG"))
                    writeImage(base + QStringLiteral(".png"), png);
            }
            // The dump is written even when the picture came out null.
            const QString text = SnapshotDump::dump(selectedTitle(*state), content);
            veltrum::Files::writeAtomically(base + QStringLiteral("-accessibility.txt"), text.toUtf8());
        }
    } catch (const std::exception& error) {
        writeLine(snapshots.err, QStringLiteral("Snapshot failed: ") + L10n::errorDescription(error));
        co_return;
    }

    if (!window)
        co_return;
    Appearance::shared().setWindowOverride(window, std::nullopt);
    // The last variant left the window 860 wide; this brings back 1180. The error path returns
    // earlier and skips it.
    window->resize(wideWidth, height);
    writeLine(snapshots.out, QStringLiteral("Diagnostic snapshots saved."));
}

// Only the title is set here; timers, cancel token and streams keep their defaults, so messages go
// to stdout and stderr.
QCoro::Task<void> DiagnosticSnapshotRenderer::renderDiagnosticSnapshots(QString folder)
{
    DiagnosticSnapshots snapshots;
    snapshots.windowTitle = DiagnosticSnapshots::mainWindowTitle();
    co_await DiagnosticSnapshots::render(std::move(snapshots), m_state, std::move(folder));
}

} // namespace pelmora
