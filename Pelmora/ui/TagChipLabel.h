#pragma once

#include "model/Tag.h"

#include <QColor>
#include <QWidget>

namespace pelmora {

// One tag value as a small chip tinted with its tag's colour, optionally led by the tag's name. It keeps
// no state beyond what it shows and reacts to no input: clicks, drags and menus belong to its container.
// A chip can be given another tag and value in place, so recycled rows create no widgets while scrolling.
// Given less width than it asks for, it shortens its text at the end.
class TagChipLabel : public QWidget {
    Q_OBJECT
public:
    explicit TagChipLabel(QWidget* parent = nullptr);
    TagChipLabel(const veltrum::Tag& tag, const veltrum::TagValue& value, bool includesName, QWidget* parent = nullptr);

    void setTag(const veltrum::Tag& tag, const veltrum::TagValue& value, bool includesName);

    const QString& tagName() const { return m_tagName; }
    const QString& valueName() const { return m_valueName; }
    bool includesName() const { return m_includesName; }
    // The tag's colour ("#RRGGBB"); an unreadable text gives the fallback grey.
    const QColor& tint() const { return m_tint; }

    // The help text: the tag's name, ": " and the value's name, joined as they are stored.
    static QString helpText(const QString& tagName, const QString& valueName);

    // The texts as drawn at the current width, shortened at the end when the width is short, and the
    // width each one is given.
    struct Shown {
        QString tagName; // empty without the name
        QString valueName;
        int nameRoom = 0;
        int valueRoom = 0;
    };
    Shown shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int fontPixelSize = 11;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 5;
    static constexpr int textSpacing = 5;
    static constexpr qreal cornerRadius = 6;
    static constexpr qreal tintOpacity = 0.12;
    static constexpr qreal borderOpacity = 0.22;
    static constexpr qreal nameOpacity = 0.7;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void remeasure();
    QFont nameFont() const;
    QFont valueFont() const;

    QString m_tagName;
    QString m_valueName;
    QColor m_tint;
    bool m_includesName = false;
    // Measured once per change of text or font: rows ask for size hints often.
    int m_nameWidth = 0;
    int m_valueWidth = 0;
    int m_textHeight = 0;
};

} // namespace pelmora
