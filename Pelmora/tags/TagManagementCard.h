#pragma once

#include "model/Tag.h"
#include "model/TodoFile.h"
#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace pelmora {

class AppState;
class Popover;
class TagFlow;
class TagNameField;
class TagValidationMessage;
class TagValueChip;

// The editor of one tag in the Manage tags sheet: its name, colour, place in the order and values, its task
// count, and a field that adds values. Every change is one call on the state; the card redraws from the tag
// and count the sheet hands it. It tells the sheet when its add field gains or loses the focus, so the
// sheet can keep that field in view.
class TagManagementCard : public QWidget {
    Q_OBJECT
public:
    using FocusChanged = std::function<void(bool focused)>;
    // Deletes a whole tag (no value) or one of its values, with the state's undo.
    using DeleteAction = std::function<void(const veltrum::Uuid& tagID, const std::optional<veltrum::Uuid>& valueID)>;

    TagManagementCard(AppState* state, const veltrum::Tag& tag, FocusChanged focusChanged, DeleteAction deleteAction,
                      QWidget* parent = nullptr);
    ~TagManagementCard() override;

    const veltrum::Uuid& tagID() const { return m_tag.id; }
    const veltrum::Tag& tag() const { return m_tag; }

    // Brings the card up to date: the tag as stored, how many tasks carry it, whether it is first in order.
    void display(const veltrum::Tag& tag, qint64 taskCount, bool first);

    // The number of tasks (open and done) that carry each tag, in one pass over the tasks.
    static QHash<veltrum::Uuid, qint64> taskCounts(const veltrum::TodoFile& file);

    const QString& valueDraft() const { return m_valueDraft; }
    bool error() const { return m_error; }
    bool addingValue() const { return m_addingValue; }
    bool pickingColor() const;
    // The block that holds the add field and its message, with the 4 px below it; the sheet scrolls its
    // bottom edge into view.
    QWidget* valueEditor() const { return m_valueEditor; }
    QLineEdit* addField() const { return m_addField; }
    Popover* colorPopover() const { return m_colorPopover; }

    static constexpr int margin = 14;
    static constexpr int rowSpacing = 12;
    static constexpr int cornerRadius = 10;
    static constexpr int editorExtraSpace = 4;

signals:
    // The value editor moved or changed size inside the card (a value was added, a message came or went).
    void valueEditorGeometryChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void refreshValues();
    void applyFocusTarget();
    void addValue();
    void openColorPopover();
    void pickColor(const QString& color);
    void setAddingValue(bool adding);

    QPointer<AppState> m_state;
    veltrum::Tag m_tag;
    qint64 m_taskCount = 0;
    FocusChanged m_focusChanged;
    DeleteAction m_deleteAction;

    QString m_valueDraft;
    bool m_error = false;
    bool m_addingValue = false;

    QAbstractButton* m_colorButton = nullptr;
    TagNameField* m_nameField = nullptr;
    QLabel* m_count = nullptr;
    QAbstractButton* m_moveUp = nullptr;
    QAbstractButton* m_delete = nullptr;
    QWidget* m_values = nullptr;
    TagFlow* m_flow = nullptr;
    QLineEdit* m_chipStamp = nullptr;
    QHash<veltrum::Uuid, TagValueChip*> m_chips; // kept per value id
    QWidget* m_valueEditor = nullptr;
    QLineEdit* m_addField = nullptr;
    TagValidationMessage* m_addMessage = nullptr;
    Popover* m_colorPopover = nullptr;
};

} // namespace pelmora
