#pragma once

#include "support/Uuid.h"

#include <QObject>
#include <QPointer>

class QPlainTextEdit;

namespace pelmora {

class AppState;

// Binds a plain-text editor to the notes of one task: every change the person makes is written, untrimmed,
// through the state's edit; the editor's text is set only when the stored notes differ from it (an undo, a
// sync, a refused write), so typing keeps its caret and undo steps. Reads take the first task with the id,
// else the fallback: the notes as the panel last found them.
class TaskFieldBinding : public QObject {
    Q_OBJECT
public:
    TaskFieldBinding(AppState* state, const veltrum::Uuid& taskID, QPlainTextEdit* editor, QString fallback);

    // The stored notes, or the fallback when the task is gone.
    QString read() const;
    void write(const QString& notes);
    void setFallback(const QString& fallback) { m_fallback = fallback; }
    // Shows the stored notes when the editor's text differs from them.
    void refresh();

private:
    void edited();

    QPointer<AppState> m_state;
    veltrum::Uuid m_taskID;
    QPointer<QPlainTextEdit> m_editor;
    QString m_fallback;
    bool m_applying = false;
};

} // namespace pelmora
