#pragma once

#include <QWidget>

namespace pelmora {

// The text fields of the settings pages: no frame of their own, 14 px text in Theme::ink, 12 px beside
// and 11 px above and below it, on Theme::field in a rounded rectangle of radius 8 outlined 1 px in
// Theme::border. Placeholder and editing stay the platform's.
class SettingsFieldStyle {
public:
    static constexpr int fontPixelSize = 14;
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 11;
    static constexpr qreal cornerRadius = 8;

    // Gives a line edit (or a text edit) the look and answers the frame that draws it, holding the field:
    // put the frame where the field would go. A second call on the same field answers the same frame.
    static QWidget* apply(QWidget* field);
    // The frame that apply() put around the field, or none.
    static QWidget* frameOf(const QWidget* field);
};

} // namespace pelmora
