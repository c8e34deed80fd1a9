/*
 * Shows Qt's widget dialogs and turns each one's end into the result of a coroutine. A method
 * builds the dialog, sets a DialogWaiter on it, calls open() and awaits the waiter, so the event
 * loop keeps running meanwhile. The waiter's capture callback copies the answer into the
 * coroutine's locals while the dialog still exists; after the await the dialog is reached only
 * through a QPointer. Panels and alerts are deleted here once answered, whereas showDialog leaves
 * its dialog to the caller.
 */
#include "platform/WidgetDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroSignal>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <functional>

namespace pelmora {

namespace {

// Waits for one dialog on the awaiting coroutine's behalf. It lives in the coroutine's frame, so the
// queued resumption never runs against a dialog that was deleted in the meantime; what the answer needs
// is taken from the dialog the moment it finishes.
class DialogWaiter : public QObject {
    Q_OBJECT
public:
    DialogWaiter(QDialog* dialog, std::function<void(QDialog*, int)> capture)
        : m_dialog(dialog), m_capture(std::move(capture))
    {
        // Both ways a dialog can end lead to finish(). By the time destroyed is emitted Qt has
        // already cleared the QPointers to the dialog, so finish() then records Rejected and skips
        // the capture.
        connect(dialog, &QDialog::finished, this, [this](int result) { finish(result); });
        connect(dialog, &QObject::destroyed, this, [this] { finish(QDialog::Rejected); });
        // The parent may be a widget deep inside a window, but the hide event of interest is the
        // one sent to the top-level window, so the filter goes there.
        if (QWidget* parent = dialog->parentWidget()) {
            m_window = parent->window();
            m_window->installEventFilter(this);
        }
    }
    ~DialogWaiter() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    bool isFinished() const { return m_result.has_value(); }
    int result() const { return m_result.value_or(QDialog::Rejected); }

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Closing the window the dialog belongs to cancels it. A minimised window hides spontaneously.
        if (watched == m_window && event->type() == QEvent::Hide && !event->spontaneous() && m_dialog)
            m_dialog->reject();
        // The event is only observed; the window still handles its own hiding.
        return false;
    }

private:
    void finish(int result)
    {
        // The first ending counts. A dialog that finished and is destroyed later would otherwise
        // replace its answer with Rejected and emit finished() twice.
        if (m_result)
            return;
        m_result = result;
        // The capture runs before the signal, so the awaiting coroutine finds its locals filled in
        // when it resumes.
        if (m_capture && m_dialog)
            m_capture(m_dialog, result);
        emit finished();
    }

    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_window;
    std::function<void(QDialog*, int)> m_capture;
    std::optional<int> m_result;
};

QCoro::Task<void> waitFor(DialogWaiter& waiter)
{
    // A dialog that ended before this point has already emitted the signal, and waiting for it now
    // would never return.
    if (!waiter.isFinished())
        co_await qCoro(&waiter, &DialogWaiter::finished);
}

QWidget* activeWindow()
{
    // An open modal dialog comes first, so a further dialog is parented to it and not to a window
    // it blocks.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

QFileDialog* fileDialog(const QString& title, const FileType& type)
{
    auto* dialog = new QFileDialog(activeWindow(), title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // A type with the name Notes and the suffix txt gives "Notes (*.txt)". Passing both values to
    // one arg() call keeps a % in the name from being taken for a placeholder.
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(type.name, type.suffix));
    return dialog;
}

QCoro::Task<std::optional<QString>> runFileDialog(QFileDialog* raw)
{
    // The parent window may delete the dialog during the wait, so the raw pointer is not used
    // after the await.
    const QPointer<QFileDialog> dialog(raw);
    std::optional<QString> chosen;
    // The callback holds a reference to chosen, which is declared before the waiter and therefore
    // outlives it in the coroutine frame. On any result but Accepted chosen stays unset.
    DialogWaiter waiter(raw, [&chosen](QDialog* finished, int result) {
        if (result == QDialog::Accepted)
            chosen = static_cast<QFileDialog*>(finished)->selectedFiles().value(0);
    });
    raw->open();
    co_await waitFor(waiter);
    if (dialog)
        dialog->deleteLater();
    // value(0) yields an empty string when no file is selected; callers get that as no choice, the
    // same as a cancelled panel.
    if (chosen && chosen->isEmpty())
        chosen.reset();
    co_return chosen;
}

QMessageBox::Icon iconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::warning:
        return QMessageBox::Warning;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString WidgetDialogs::buttonName(int index)
{
    return QStringLiteral("alertButton%1").arg(index);
}

QCoro::Task<std::optional<QString>> WidgetDialogs::savePanel(QString title, QString proposedName, FileType type)
{
    QFileDialog* dialog = fileDialog(title, type);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Added by Qt to a typed name that has no suffix: with json, "report" comes back as
    // "report.json".
    dialog->setDefaultSuffix(type.suffix);
    dialog->selectFile(proposedName);
    co_return co_await runFileDialog(dialog);
}

QCoro::Task<std::optional<QString>> WidgetDialogs::openPanel(QString title)
{
    QFileDialog* dialog = fileDialog(title, FileType::json());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await runFileDialog(dialog);
}

QCoro::Task<int> WidgetDialogs::alert(Alert alert)
{
    auto* raw = new QMessageBox(activeWindow());
    const QPointer<QMessageBox> box(raw);
    raw->setIcon(iconOf(alert.style));
    raw->setTextFormat(Qt::PlainText);
    raw->setText(alert.message);
    raw->setInformativeText(alert.informativeText);
    // The informative label takes rich text when it looks like markup; the texts here are never markup.
    if (auto* informative = raw->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // Set before open(), because changing window flags hides a widget that is already shown.
    if (alert.staysOnTop)
        raw->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // Kept in the caller's order. The style may lay the buttons out differently by role, so the
    // answer is looked up in this list and not taken from the position on screen.
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        const bool escape = alert.escapeButton == i;
        QPushButton* button =
            raw->addButton(alert.buttons[i], escape ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        button->setObjectName(buttonName(i));
        // Return presses the button the caller named, never the one that happens to have focus or that
        // Qt would pick as the first accepting button.
        button->setAutoDefault(false);
        buttons.append(button);
    }
    QPushButton* defaultButton = nullptr;
    // An index outside the list is ignored: with two buttons, 2 leaves the box without a named
    // default. The cast below holds because the list contains only the QPushButtons added above.
    if (alert.returnButton && *alert.returnButton >= 0 && *alert.returnButton < buttons.size()) {
        defaultButton = static_cast<QPushButton*>(buttons[*alert.returnButton]);
        raw->setDefaultButton(defaultButton);
    }
    if (alert.escapeButton && *alert.escapeButton >= 0 && *alert.escapeButton < buttons.size())
        raw->setEscapeButton(buttons[*alert.escapeButton]);

    // The answer when no listed button was clicked, as when the parent window closes or the box is
    // destroyed: the escape index, or -1 without one.
    int chosen = alert.escapeButton.value_or(-1);
    DialogWaiter waiter(raw, [&chosen, &buttons](QDialog* finished, int) {
        const qsizetype index = buttons.indexOf(static_cast<QMessageBox*>(finished)->clickedButton());
        if (index >= 0)
            chosen = int(index);
    });
    raw->open();
    // Space presses the focused button, so with the focus here it agrees with Return.
    if (defaultButton)
        defaultButton->setFocus(Qt::OtherFocusReason);
    co_await waitFor(waiter);
    if (box)
        box->deleteLater();
    co_return chosen;
}

QCoro::Task<int> WidgetDialogs::showDialog(QDialog* raw)
{
    if (!raw)
        co_return QDialog::Rejected;
    // No capture is needed, since the result code is the whole answer and the waiter stores it; it
    // can be read even if the dialog was deleted during the wait.
    DialogWaiter waiter(raw, {});
    raw->setWindowModality(Qt::WindowModal);
    raw->open();
    co_await waitFor(waiter);
    co_return waiter.result();
}

} // namespace pelmora

#include "WidgetDialogs.moc"
