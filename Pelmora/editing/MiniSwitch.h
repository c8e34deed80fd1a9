#pragma once

#include <QAbstractButton>

namespace pelmora {

// A small on/off switch in the accent colour: a track with a round knob, the whole rectangle clickable.
class MiniSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize trackSize{26, 15};

    explicit MiniSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return trackSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelmora
