#pragma once

#include <QCoroTask>
#include <QString>

namespace pelmora {

// Renders the main window's diagnostic pictures and tree dumps into a folder (fixture runs with
// "--snapshots"). The program keeps running afterwards.
class SnapshotRenderer {
public:
    virtual ~SnapshotRenderer() = default;

    virtual QCoro::Task<void> renderDiagnosticSnapshots(QString folder) = 0;
};

} // namespace pelmora
