#pragma once

#include "model/Tag.h"
#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {

class AppState;
class TagValidationMessage;

// The content of the popovers through which a person gives a task a value of a tag, changes or removes it,
// or creates a new value and assigns it in one step. It starts on the tag list, or on one tag's values when
// opened from that tag's chip. It holds only transient view state (the page, the new-value draft, whether a
// new value was refused), reads tags and the task from the state on every refresh and changes data only
// through the state's operations.
//
// It is content, not a window: closing is the presenter's business. The picker calls the `close` action
// it was given and touches nothing of itself after that call, so the presenter may delete it there.
class TagPicker : public QWidget {
    Q_OBJECT
public:
    using CloseAction = std::function<void()>;

    TagPicker(AppState* state, const veltrum::Uuid& taskID, const std::optional<veltrum::Uuid>& initialTag,
              CloseAction close, QWidget* parent = nullptr);
    ~TagPicker() override;

    // The tag whose values are shown; none on the tag list.
    const std::optional<veltrum::Uuid>& selectedTag() const { return m_selectedTag; }
    const QString& draft() const { return m_draft; }
    // A new value was refused; only the back arrow clears it.
    bool error() const { return m_error; }

    // The value the task carries for the tag, if any.
    std::optional<veltrum::Uuid> assignedValue(const veltrum::Tag& tag) const;
    // Adds the draft as a new value of the tag and assigns it, then closes; a refusal shows the message.
    void createValue(const veltrum::Uuid& tagID);

    // Chooses the page and brings every row up to date with the state. Runs on every change of the data.
    void refresh();

    static constexpr int pickerWidth = 270;
    static constexpr int rowHeight = 30;
    static constexpr int tagRowSpacing = 3;
    static constexpr int valueRowSpacing = 4;
    static constexpr int maxTagListHeight = 250;
    static constexpr int maxValueListHeight = 220;
    // The lists are as tall as their rows, up to a limit beyond which they scroll.
    static int tagListHeight(qsizetype tags);
    static int valueListHeight(qsizetype values);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    void buildListPage();
    void buildValuePage();
    void refreshListPage();
    void refreshValuePage(const veltrum::Tag& tag);
    void fitHeight();
    void orderTabs();

    void chooseTag(const veltrum::Uuid& tagID);
    void back();
    void pickValue(const veltrum::Uuid& tagID, const veltrum::Uuid& valueID);
    void removeTag(const veltrum::Uuid& tagID);
    void manageTags();
    void submitDraft();

    QPointer<AppState> m_state;
    veltrum::Uuid m_taskID;
    std::optional<veltrum::Uuid> m_initialTag;
    CloseAction m_close;

    std::optional<veltrum::Uuid> m_selectedTag;
    QString m_draft;
    bool m_error = false;
    // The tag the value page was last drawn for.
    std::optional<veltrum::Uuid> m_shownTag;

    QWidget* m_listPage = nullptr;
    QLabel* m_listTitle = nullptr;
    QLabel* m_listMessage = nullptr;
    QScrollArea* m_tagList = nullptr;
    QVBoxLayout* m_tagRowsLayout = nullptr;
    QAbstractButton* m_manageTags = nullptr;
    QHash<veltrum::Uuid, QAbstractButton*> m_tagRows; // kept per tag id

    QWidget* m_valuePage = nullptr;
    QAbstractButton* m_back = nullptr;
    QLabel* m_valueTitle = nullptr;
    QScrollArea* m_valueList = nullptr;
    QVBoxLayout* m_valueRowsLayout = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_add = nullptr;
    TagValidationMessage* m_message = nullptr;
    QWidget* m_removeDivider = nullptr;
    QAbstractButton* m_remove = nullptr;
    QHash<veltrum::Uuid, QAbstractButton*> m_valueRows; // kept per value id
};

} // namespace pelmora
