#pragma once

#include <QWidget>

class QLabel;

namespace pelmora {

class SettingsText;

// The top of a settings page: its title (23 px bold, Theme::ink) over one explanation line (13 px,
// Theme::muted, wrapped), 8 px apart. Both are English keys, shown translated and again after every change
// of language.
class SettingsPageHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int titlePixelSize = 23;
    static constexpr int subtitlePixelSize = 13;
    static constexpr qreal subtitleLineSpacing = 3;

    SettingsPageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    SettingsText* subtitleLabel() const { return m_subtitle; }

private:
    QLabel* m_title;
    SettingsText* m_subtitle;
};

} // namespace pelmora
