#pragma once

#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {

class AppState;
class TagFilterValueChip;
class TagFlow;

// The content of the filter popover: every value of every tag that has values, with how many tasks of the
// list carry it, as chips that select and unselect; a hint on how values combine; "Clear" and "Manage
// tags…". Groups and chips are kept per id across refreshes. It changes only the current list's filter.
class TagFilterPopover : public QWidget {
    Q_OBJECT
public:
    // Closes the popover; "Manage tags…" calls it before it opens the sheet.
    using CloseAction = std::function<void()>;

    TagFilterPopover(AppState* state, CloseAction close, QWidget* parent = nullptr);

    void refresh();

    QScrollArea* groups() const { return m_scroll; }

    static constexpr int popoverWidth = 300;
    static constexpr int padding = 16;
    static constexpr int maxGroupsHeight = 330;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Group {
        QWidget* widget = nullptr;
        QLabel* name = nullptr;
        QWidget* values = nullptr;
        TagFlow* flow = nullptr;
        QHash<veltrum::Uuid, TagFilterValueChip*> chips;
    };
    void retranslate();
    void fitGroupsHeight();
    void manageTags();

    QPointer<AppState> m_state;
    CloseAction m_close;

    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_groupsContent = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    QHash<veltrum::Uuid, Group> m_groups;
    QLabel* m_hint = nullptr;
    QAbstractButton* m_clear = nullptr;
    QAbstractButton* m_manage = nullptr;
};

} // namespace pelmora
