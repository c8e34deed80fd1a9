#pragma once

#include "support/Uuid.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

namespace pelmora {

class AppState;
class StyledButton;

// The stored title as a large, wrapping, clickable text; "Untitled" for an empty one.
class TaskTitleButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 32;

    explicit TaskTitleButton(QWidget* parent = nullptr);

    // The stored title (what accessibility reads as the value); the label shows "Untitled" for none.
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    QString shownText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

// A plain-text editor that grows with its text from one to three lines, then scrolls.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GrowingTextEdit(int maximumLines, QWidget* parent = nullptr);

    int maximumLines() const { return m_maximumLines; }
    // The height for this many lines of the editor's font.
    int heightForLines(int lines) const;
    // The lines the text takes at the current width, at least one.
    int textLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    int m_maximumLines;
};

// The first row of the task detail panel: the title, edited in place. Clicking it copies the stored title
// into the field; Return or Done store the trimmed draft, Escape leaves without storing. Losing the focus
// keeps the edit mode and the draft. The draft is held within the storage limit for titles, so what the
// field shows is what gets stored.
class TaskTitleEditor : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal shift READ shift WRITE setShift)
public:
    static constexpr int shiftWhileEditing = 10;
    static constexpr int motionMs = 180;
    static constexpr int maximumLines = 3;

    TaskTitleEditor(AppState* state, const veltrum::Uuid& taskID, QWidget* parent = nullptr);

    // The stored title of the task, as the panel found it. Never touches the draft.
    void showTitle(const QString& title);

    bool isEditing() const { return m_editing; }
    void beginEditing();
    // Stores the trimmed draft and leaves edit mode; nothing for a blank draft.
    void commit();
    void cancel();

    TaskTitleButton* titleButton() const { return m_button; }
    GrowingTextEdit* field() const { return m_field; }
    StyledButton* doneButton() const { return m_done; }
    QString draft() const;
    qreal shift() const { return m_shift; }
    void setShift(qreal shift);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setEditing(bool editing);
    void draftChanged();
    void refreshDone();

    QPointer<AppState> m_state;
    veltrum::Uuid m_taskID;
    QString m_storedTitle;
    bool m_editing = false;
    qreal m_shift = 0;

    QWidget* m_area = nullptr;
    TaskTitleButton* m_button = nullptr;
    GrowingTextEdit* m_field = nullptr;
    StyledButton* m_done = nullptr;
    QPointer<QPropertyAnimation> m_motion;
};

} // namespace pelmora
