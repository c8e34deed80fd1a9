#pragma once

#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;

namespace pelmora {

class AppState;
class ActiveFilterChip;

// The row under the list header that names the active filter: one chip per tag ("tag: v1, v2") that
// removes that tag from the filter, in a sideways strip without scroll bars whose end fades out, and a
// "Clear" that removes the whole filter. A vertical wheel scrolls the strip sideways.
class ActiveTagFilters : public QWidget {
    Q_OBJECT
public:
    explicit ActiveTagFilters(AppState* state, QWidget* parent = nullptr);

    void refresh();
    QScrollArea* strip() const { return m_strip; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int rowHeight = 28;
    static constexpr int fadeWidth = 14;
    static constexpr int chipMaximumWidth = 260;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppState> m_state;
    QScrollArea* m_strip = nullptr;
    QWidget* m_chipsContent = nullptr;
    QHBoxLayout* m_chipsLayout = nullptr;
    QWidget* m_fade = nullptr;
    QAbstractButton* m_clear = nullptr;
    QHash<veltrum::Uuid, ActiveFilterChip*> m_chips; // kept per tag id
};

} // namespace pelmora
