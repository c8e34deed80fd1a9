#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace pelmora {

// A framed group of a settings page: an optional small title (13 px semibold, an English key shown
// translated) above the caller's content, 14 px apart, with 18 px of padding all round, on Theme::panel in
// a rounded rectangle of radius 12 outlined 1 px in Theme::border. Without a title the content starts
// 18 px below the top edge.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 18;
    static constexpr int spacing = 14;
    static constexpr qreal cornerRadius = 12;
    static constexpr int titlePixelSize = 13;

    explicit SettingsCard(const std::optional<QString>& title = std::nullopt, QWidget* content = nullptr,
                          QWidget* parent = nullptr);

    // Absent for a card without a title.
    QLabel* titleLabel() const { return m_title; }
    QWidget* content() const { return m_content; }
    // Puts `content` in the card, in place of (and deleting) any earlier content.
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QLabel* m_title = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace pelmora
