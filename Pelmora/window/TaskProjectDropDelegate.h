#pragma once

#include "support/Uuid.h"
#include "window/SidebarDrop.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QDropEvent;
class QWidget;

namespace pelmora {

class AppState;

// Drops of tasks and projects on one sidebar project row: accepts the hover, drives the row's highlight
// and label ("Move here", "Place before" in the row's top 18 pixels, else "Place after") and performs the
// drop. Only drags started by a widget of this process count: an X11 client can offer our format names
// too, and such a drag is treated as one of neither kind.
//
// A drop runs in two steps: the checks now, and the decoded drop applied in a queued call, where the
// state's own checks run again (the task or the project may be gone by then).
class TaskProjectDropDelegate : public QObject {
    Q_OBJECT
public:
    // The row's drop look, which the row owns.
    struct Highlight {
        std::function<void(bool)> setTargeted;
        std::function<void(const QString&)> setLabel;
    };

    // Installs itself on `row` (accepting drops there); `row` also owns it.
    TaskProjectDropDelegate(AppState& state, const veltrum::Uuid& projectID, QWidget* row, Highlight highlight);

    const veltrum::Uuid& projectID() const { return m_projectID; }
    bool isTargeted() const { return m_targeted; }
    const QString& dropLabel() const { return m_label; }
    std::optional<SidebarDrop::Kind> hoverKind() const { return m_hoverKind; }

    // The drag's source in this process, or null; tests replace it (a synthetic event has none).
    using SourceOf = std::function<QObject*(const QDropEvent*)>;
    void setSourceOf(SourceOf sourceOf) { m_sourceOf = std::move(sourceOf); }
    // Where a failed decode is reported; the system log by default.
    using SystemLog = std::function<void(const QString&)>;
    static void setSystemLog(SystemLog log);

    static constexpr int placeAfterFrom = 18;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<SidebarDrop::Kind> kindOf(const QDropEvent* event) const;
    bool acceptsHover() const;
    bool projectExists() const;
    void updateHighlight(const QDropEvent* event);
    void clearHighlight();
    void setTargeted(bool targeted);
    bool performDrop(const QDropEvent* event);
    void finishDrop(std::optional<SidebarDrop> drop, const QString& error, const QString& types, bool after);

    QPointer<AppState> m_state;
    veltrum::Uuid m_projectID;
    QPointer<QWidget> m_row;
    Highlight m_highlight;
    SourceOf m_sourceOf;
    bool m_targeted = false;
    QString m_label;
    std::optional<SidebarDrop::Kind> m_hoverKind;
};

} // namespace pelmora
