/*
 * Stands in for the application's dialogs and answers each one from a script the test writes
 * beforehand. The answer functions append expectations in order; each dialog shown takes the first
 * one through take(), which records the call and fails the test when the kind does not match or
 * nothing is left. An expectation marked held carries a gate, and the dialog's coroutine stays
 * suspended on it until release() opens it. Installed as the standard dialogs on construction, the
 * object reports steps never used when it is destroyed.
 */
#include "ScriptedDialogs.h"

#include <QCoroSignal>
#include <QDialog>
#include <gtest/gtest.h>

namespace pelmora::test {

// Holds one scripted answer until the test opens it.
class ScriptedDialogGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open()
    {
        // A second call does nothing, so the signal is sent at most once.
        if (m_open)
            return;
        // Set before the signal, so code resumed by it already sees the gate as open.
        m_open = true;
        emit opened();
    }
signals:
    void opened();

private:
    bool m_open = false;
};

// The kind's name comes first, then the texts that kind shows: an open panel titled "Import" gives
// "open panel", "Import", which a failure message joins as "open panel | Import".
QStringList ScriptedDialogs::Call::texts() const
{
    QStringList out{kindName(kind)};
    switch (kind) {
    case Kind::savePanel:
        out << title << proposedName;
        break;
    case Kind::openPanel:
    case Kind::dialog:
        out << title;
        break;
    case Kind::alert:
        out << alert.message << alert.informativeText << alert.buttons;
        break;
    }
    return out;
}

QString ScriptedDialogs::kindName(Kind kind)
{
    switch (kind) {
    case Kind::savePanel:
        return QStringLiteral("save panel");
    case Kind::openPanel:
        return QStringLiteral("open panel");
    case Kind::alert:
        return QStringLiteral("alert");
    case Kind::dialog:
        return QStringLiteral("dialog");
    }
    return {};
}

ScriptedDialogs::ScriptedDialogs()
{
    Dialogs::setStandard(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Uninstalled first, so code resumed by the gates below no longer finds this object as the
    // standard dialogs.
    Dialogs::setStandard(nullptr);
    for (const Expectation& e : std::as_const(m_expected))
        ADD_FAILURE() << "expected " << kindName(e.kind).toStdString() << " was never shown";
    // Nothing stays suspended on a gate that is about to go.
    for (const auto& gate : std::as_const(m_held))
        gate->open();
}

// An empty optional plays the user cancelling the panel.
ScriptedDialogs& ScriptedDialogs::answerSavePanel(std::optional<QString> path)
{
    m_expected.append({Kind::savePanel, std::move(path), 0, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerOpenPanel(std::optional<QString> path)
{
    m_expected.append({Kind::openPanel, std::move(path), 0, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerAlert(int button)
{
    m_expected.append({Kind::alert, std::nullopt, button, {}, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerDialog(int result, std::function<void(QDialog*)> respond)
{
    m_expected.append({Kind::dialog, std::nullopt, result, std::move(respond), {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::held()
{
    Q_ASSERT(!m_expected.isEmpty());
    // Applies to the step added last, as in answerAlert(1).held(). The gate can be released only
    // once its dialog has been shown, because take() is what puts it among the held ones.
    m_expected.last().gate = std::make_shared<Gate>();
    return *this;
}

void ScriptedDialogs::release()
{
    // Opened gates stay in the list, so the first closed one is the dialog held longest. The
    // return right after opening matters: resumed code may show another held dialog and append to
    // this list.
    for (const auto& gate : std::as_const(m_held)) {
        if (!gate->isOpen()) {
            gate->open();
            return;
        }
    }
    ADD_FAILURE() << "no held dialog to release";
}

int ScriptedDialogs::heldCount() const
{
    int count = 0;
    for (const auto& gate : m_held)
        count += gate->isOpen() ? 0 : 1;
    return count;
}

std::optional<ScriptedDialogs::Expectation> ScriptedDialogs::take(const Call& call)
{
    m_calls.append(call);
    if (m_expected.isEmpty()) {
        ADD_FAILURE() << "unexpected " << call.texts().join(QStringLiteral(" | ")).toStdString();
        return std::nullopt;
    }
    // If an alert was expected and a save panel comes, the alert step is dropped and the panel's
    // caller gets the answer for a cancelled panel.
    if (m_expected.first().kind != call.kind) {
        // The script is off from here; dropping its step keeps one fault from failing every later call.
        ADD_FAILURE() << "expected " << kindName(m_expected.takeFirst().kind).toStdString() << ", got "
                      << call.texts().join(QStringLiteral(" | ")).toStdString();
        return std::nullopt;
    }
    Expectation e = m_expected.takeFirst();
    if (e.gate)
        m_held.append(e.gate);
    return e;
}

QCoro::Task<void> ScriptedDialogs::waitOpen(std::shared_ptr<Gate> gate)
{
    // No gate means the step was not held. An open gate must not be awaited, as its signal has
    // already been sent. The shared pointer passed by value keeps the gate alive while the
    // coroutine is suspended.
    if (gate && !gate->isOpen())
        co_await qCoro(gate.get(), &Gate::opened);
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::savePanel(QString title, QString proposedName, FileType type)
{
    Call call{Kind::savePanel, title, proposedName, {}, {}, type};
    const auto e = take(call);
    if (!e)
        co_return std::nullopt;
    co_await waitOpen(e->gate);
    co_return e->path;
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::openPanel(QString title)
{
    const auto e = take({Kind::openPanel, title, {}, {}, {}, {}});
    if (!e)
        co_return std::nullopt;
    co_await waitOpen(e->gate);
    co_return e->path;
}

QCoro::Task<int> ScriptedDialogs::alert(Alert alert)
{
    const auto e = take({Kind::alert, {}, {}, alert, {}, {}});
    // Off script, the alert answers as if Escape had been pressed, or -1 when it has no escape
    // button.
    if (!e)
        co_return alert.escapeButton.value_or(-1);
    co_await waitOpen(e->gate);
    co_return e->number;
}

QCoro::Task<int> ScriptedDialogs::showDialog(QDialog* dialog)
{
    // The dialog may be destroyed while the coroutine waits on the gate; the guarded pointer then
    // turns null instead of dangling.
    const QPointer<QDialog> guard(dialog);
    const auto e = take({Kind::dialog, dialog ? dialog->windowTitle() : QString(), {}, {}, guard, {}});
    if (!e)
        co_return QDialog::Rejected;
    co_await waitOpen(e->gate);
    if (e->respond && guard)
        e->respond(guard);
    // Checked again because the response may itself have destroyed the dialog. A dialog that is
    // gone, or was null from the start, counts as rejected whatever the script says.
    co_return guard ? e->number : int(QDialog::Rejected);
}

} // namespace pelmora::test

#include "ScriptedDialogs.moc"
