#pragma once

#include "state/AppState.h"
#include "support/Uuid.h"

#include <QPointer>
#include <QScrollArea>

class QLabel;
class QLineEdit;

namespace pelmora {

class ProjectPalette;
class StyledButton;

// What the details drawer shows for a project: its name (stored while typed, so the sidebar follows), its
// colour, its open and done counts, moving it up or down, and deleting it. Holds only the name being
// typed; everything else is read from the state on every change. Draws nothing once the project is gone.
class ProjectDetail : public QScrollArea {
    Q_OBJECT
public:
    ProjectDetail(AppState& state, const veltrum::Uuid& projectID, QWidget* parent = nullptr);

    const veltrum::Uuid& projectID() const { return m_projectID; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* validationLine() const { return m_validation; }
    QLabel* countsLine() const { return m_counts; }
    StyledButton* moveUpButton() const { return m_up; }
    StyledButton* moveDownButton() const { return m_down; }
    ProjectPalette* colorRow() const { return m_palette; }
    bool showsProject() const;

    // "%lld open · %lld done" for every task of the project, whatever the list or its filter shows.
    static std::pair<int, int> counts(const veltrum::TodoFile& file, const veltrum::Uuid& projectID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void nameEdited(const QString& text);
    void commitReturn();
    void editingEnded();
    void refreshValidation();

    QPointer<AppState> m_state;
    veltrum::Uuid m_projectID;
    QWidget* m_body = nullptr;
    QLineEdit* m_name = nullptr;
    QWidget* m_nameFrame = nullptr;
    QLabel* m_validation = nullptr;
    ProjectPalette* m_palette = nullptr;
    QLabel* m_counts = nullptr;
    StyledButton* m_up = nullptr;
    StyledButton* m_down = nullptr;
    QWidget* m_tile = nullptr;
};

} // namespace pelmora
