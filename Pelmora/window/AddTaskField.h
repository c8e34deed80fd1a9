#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace pelmora {

class RowLabel;
class StyledButton;

// The one-line field over the task list that adds a task to the list shown: a plus sign, the text field
// ("New task") and the Add button, on a rounded field whose outline turns to the accent while it has
// focus. Add is offered only for a draft with more than white space, but Return always submits: the state
// decides what it accepts.
class AddTaskField : public QWidget {
    Q_OBJECT
public:
    explicit AddTaskField(QWidget* parent = nullptr);

    QLineEdit* editor() const { return m_editor; }
    StyledButton* addButton() const { return m_add; }

    QString draft() const;
    void setDraft(const QString& draft);
    // Shown in the empty field and as its tooltip (it names lists and values as typed).
    void setPlaceholder(const QString& placeholder);
    QString placeholder() const;

    // Whether the field holds keyboard focus; setting it moves focus into or out of the field.
    bool isAdding() const;
    void setAdding(bool adding);

    static constexpr qreal cornerRadius = 12;
    static constexpr int spaceBelow = 20;

signals:
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshAdd();

    RowLabel* m_plus = nullptr;
    QLineEdit* m_editor = nullptr;
    StyledButton* m_add = nullptr;
};

} // namespace pelmora
