#pragma once

#include "window/SelectableButton.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace pelmora {

// One colour of the project palette: a 26 px circle, with a white check while it is the chosen colour.
class PaletteSwatch : public SelectableButton {
    Q_OBJECT
public:
    static constexpr int diameter = 26;

    PaletteSwatch(QString color, QWidget* parent = nullptr);
    const QString& color() const { return m_color; }

    QSize sizeHint() const override { return QSize(diameter, diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the circle takes clicks.
    bool hitButton(const QPoint& position) const override;

private:
    QString m_color;
};

// The row of the eight project colours, in palette order. The swatch whose colour text equals the
// selection (exactly, case included) is marked; clicking a swatch emits chosen() with its colour text and
// leaves the selection to the owner.
class ProjectPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;

    explicit ProjectPalette(QWidget* parent = nullptr);

    // The accessibility names of the palette's colours, by position ("Purple" ... "Gray"), untranslated.
    static const QStringList& names();

    const QString& selection() const { return m_selection; }
    void setSelection(const QString& color);
    const QList<PaletteSwatch*>& swatches() const { return m_swatches; }

signals:
    void chosen(const QString& color);

private:
    void retranslate();

    QString m_selection;
    QList<PaletteSwatch*> m_swatches;
};

} // namespace pelmora
