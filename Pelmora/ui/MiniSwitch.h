#pragma once

#include <QAbstractButton>

namespace pelmora {

// A small on/off switch in the accent colour: a track with a round knob, the whole rectangle clickable.
// The task drawer uses the mini size, the settings pages a slightly larger one.
class MiniSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize trackSize{26, 15};
    static constexpr QSize settingsTrackSize{32, 18};

    explicit MiniSwitch(QWidget* parent = nullptr) : MiniSwitch(trackSize, parent) {}
    MiniSwitch(QSize track, QWidget* parent = nullptr);

    QSize sizeHint() const override { return m_track; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_track;
};

} // namespace pelmora
