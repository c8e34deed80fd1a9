#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace pelmora {

class AppState;
class Popover;
class TagFilterPopover;

// The "Filter" button of the task list header: a symbol, the word and, while the list's filter is active,
// the number of chosen values in bold on the accent fill. A click opens the filter popover under it, or
// closes it when open. The popover goes with the button when the header stops showing it.
class TagFilterButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TagFilterButton(AppState* state, QWidget* parent = nullptr);
    ~TagFilterButton() override;

    bool showing() const;
    Popover* popover() const { return m_popover; }
    TagFilterPopover* content() const { return m_content; }
    // The number of chosen values shown (0: none, and the plain look).
    qint64 activeCount() const { return m_count; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int buttonHeight = 28;
    static constexpr int horizontalPadding = 10;
    static constexpr int itemSpacing = 5;
    static constexpr int symbolSize = 13;
    static constexpr qreal cornerRadius = 7;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggle();
    void closePopover();
    void refresh();
    QFont boldFont() const;

    QPointer<AppState> m_state;
    qint64 m_count = 0;
    QString m_countText;
    Popover* m_popover = nullptr;
    TagFilterPopover* m_content = nullptr;
};

} // namespace pelmora
