#pragma once

#include <QWidget>

namespace pelmora {

class SettingsText;

// A hint or error line of a settings page: a symbol beside text that wraps and pushes what follows down,
// 10 px apart and aligned to the top, with 12 px of padding on a rounded (radius 9) fill of the accent
// (hint) or Theme::high (error) at 7 % opacity. The text is shown exactly as given, as plain text: callers
// translate it first when it is one of ours. Error: symbol and text in Theme::high; hint: the symbol in
// Theme::accentInk and the text in Theme::muted.
class SettingsNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 12;
    static constexpr int spacing = 10;
    static constexpr qreal cornerRadius = 9;
    static constexpr qreal fillOpacity = 0.07;
    static constexpr int textPixelSize = 12;
    static constexpr qreal lineSpacing = 3;
    static constexpr int symbolPixelSize = 14;
    // Above the symbol, so that it sits level with the first line of text.
    static constexpr int symbolTopPadding = 1;

    SettingsNotice(const QString& text, const QString& symbol, bool isError, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString symbol() const { return m_symbol; }
    bool isError() const { return m_isError; }
    SettingsText* textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Symbol;

    QString m_symbol;
    bool m_isError;
    SettingsText* m_text;
};

} // namespace pelmora
