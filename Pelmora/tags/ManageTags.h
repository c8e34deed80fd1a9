#pragma once

#include "support/Uuid.h"
#include "tags/TagManagementCard.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <optional>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {

class AppState;
class TagValidationMessage;

// The sheet in which a person creates tags and edits each one through its card. It lists the cards in
// the state's tag order, keeps them per tag id (moved, not rebuilt, when the order changes), creates tags
// from its bottom row and keeps the card whose add field has the focus scrolled into view.
//
// Shown window-modal with open() while the state's showsManageTags is true; however it closes (Done,
// Escape), it sets that flag back.
class ManageTags : public QDialog {
    Q_OBJECT
public:
    ManageTags(AppState* state, TagManagementCard::DeleteAction deleteAction, QWidget* parent = nullptr);

    // The deletion banner (with its Undo) goes above the title; the sheet shows it in place of the main
    // window's while it is open.
    void setBanner(QWidget* banner);

    const QString& draft() const { return m_draft; }
    bool invalidName() const { return m_invalidName; }
    const std::optional<veltrum::Uuid>& focusedTagID() const { return m_focusedTagID; }
    TagManagementCard* card(const veltrum::Uuid& tagID) const { return m_cards.value(tagID); }
    // The cards from top to bottom.
    QList<TagManagementCard*> cards() const;
    QScrollArea* tagList() const { return m_list; }

    // The card of a tag reports its add field's focus here.
    void cardFocusChanged(const veltrum::Uuid& tagID, bool focused);
    // Brings the list up to date with the state.
    void refresh();

    static constexpr int sheetWidth = 590;
    static constexpr int sheetHeight = 510;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create();
    void retranslate();
    void scheduleReveal();
    void revealFocusedCard();

    QPointer<AppState> m_state;
    TagManagementCard::DeleteAction m_deleteAction;

    QString m_draft;
    bool m_invalidName = false;
    std::optional<veltrum::Uuid> m_focusedTagID;
    bool m_revealPending = false;

    QVBoxLayout* m_bannerSlot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QLabel* m_empty = nullptr;
    QHash<veltrum::Uuid, TagManagementCard*> m_cards;
    QLineEdit* m_field = nullptr;
    QAbstractButton* m_add = nullptr;
    QAbstractButton* m_done = nullptr;
    TagValidationMessage* m_message = nullptr;
};

} // namespace pelmora
