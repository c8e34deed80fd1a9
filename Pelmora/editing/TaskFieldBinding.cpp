#include "editing/TaskFieldBinding.h"

#include "state/AppState.h"
#include "state/StorageText.h"

#include <QPlainTextEdit>

namespace pelmora {

TaskFieldBinding::TaskFieldBinding(AppState* state, const veltrum::Uuid& taskID, QPlainTextEdit* editor,
                                   QString fallback)
    : QObject(editor), m_state(state), m_taskID(taskID), m_editor(editor), m_fallback(std::move(fallback))
{
    connect(editor, &QPlainTextEdit::textChanged, this, &TaskFieldBinding::edited);
    if (state != nullptr)
        connect(state, &AppState::changed, this, [this](AppState::Aspects aspects) {
            if (aspects.testFlag(AppState::Aspect::data))
                refresh();
        });
    refresh();
}

QString TaskFieldBinding::read() const
{
    if (m_state != nullptr)
        for (const veltrum::TodoTask& task : m_state->file().tasks)
            if (task.id == m_taskID)
                return task.notes;
    return m_fallback;
}

void TaskFieldBinding::write(const QString& notes)
{
    if (m_state != nullptr)
        m_state->edit(m_taskID, [notes](veltrum::TodoTask& task) { task.notes = notes; });
}

void TaskFieldBinding::refresh()
{
    if (m_editor == nullptr)
        return;
    const QString stored = read();
    if (stored == m_editor->toPlainText())
        return;
    m_applying = true;
    m_editor->setPlainText(stored);
    m_editor->moveCursor(QTextCursor::End);
    m_applying = false;
}

void TaskFieldBinding::edited()
{
    if (m_applying || m_editor == nullptr)
        return;
    QString text = m_editor->toPlainText();
    // The editor holds no more than can be stored, so what it shows is what the state keeps.
    const QString clamped = StorageText::clampNotes(text);
    if (clamped != text) {
        const int position = std::min<int>(m_editor->textCursor().position(), int(clamped.size()));
        m_applying = true;
        m_editor->setPlainText(clamped);
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(position);
        m_editor->setTextCursor(cursor);
        m_applying = false;
        text = clamped;
    }
    write(text);
    // A refused write (editing not allowed, the task gone) changes nothing and signals nothing: read
    // back at once, so the editor never shows text that is not stored.
    refresh();
}

} // namespace pelmora
