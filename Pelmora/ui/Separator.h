#pragma once

#include <QWidget>

namespace pelmora {

// A 1 px line in the theme's border colour: horizontal (as wide as its layout makes it) or vertical (as
// tall). It never takes the mouse.
class Separator : public QWidget {
public:
    explicit Separator(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelmora
