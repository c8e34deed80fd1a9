#pragma once

#include "ui/ThemeColor.h"

#include <QAbstractButton>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

namespace pelmora {

// Small controls the tag screens share.
namespace TagControls {

// Focus rings are drawn inside a control's bounds, so buttons keep their content this far in.
constexpr int inset = 8;
constexpr int focusRadius = 8;

int textWidth(const QFont& font, const QString& text);
// The text, or as much of it as fits followed by an ellipsis.
QString fitted(const QFont& font, const QString& text, int width);

// Gives a line edit the shared Return-key commit, but only while it holds the focus: the commit watches
// every event of the application, and a sheet with hundreds of name fields would otherwise have every
// event pass through hundreds of watchers.
void commitOnReturnWhileFocused(QWidget* field, std::function<void()> perform);

} // namespace TagControls

// A one-pixel rule in the theme's border colour across the content width.
class TagDivider : public QWidget {
    Q_OBJECT
public:
    explicit TagDivider(int sideInset = TagControls::inset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless button whose label is its text alone, drawn in one colour and dimmed while pressed or
// disabled.
class TagTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TagTextButton(const ThemeColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_color;
};

// A borderless button showing one symbol of the icon set, centred in a fixed square (or the size given).
class TagSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TagSymbolButton(QString symbol, int symbolSize = 16, QSize size = QSize(26, 26),
                             QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbolColor(const ThemeColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize;
    ThemeColor m_color;
};

} // namespace pelmora
