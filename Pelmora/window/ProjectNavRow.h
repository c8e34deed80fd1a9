#pragma once

#include "model/Project.h"
#include "support/Uuid.h"
#include "window/NavRow.h"

namespace pelmora {

// The sidebar row of one project: its colour's dot, its name with the count inline, a tooltip about
// dragging, and an accessibility hint that names the project. One row lives per project id for as long as
// the project does, so its drop state survives redraws.
class ProjectNavRow : public NavRow {
    Q_OBJECT
public:
    explicit ProjectNavRow(const veltrum::Uuid& projectID, QWidget* parent = nullptr);

    const veltrum::Uuid& projectID() const { return m_projectID; }
    // Shows the project as stored now.
    void showProject(const veltrum::Project& project, int count, bool selected);
    void retranslate();

private:
    veltrum::Uuid m_projectID;
    QString m_name;
};

} // namespace pelmora
