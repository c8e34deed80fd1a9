#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace pelmora {

class AppState;
class ProjectPalette;
class StyledButton;

// The small sheet that creates a project from a name and a palette colour. Window-modal over the main
// window, shown with open(). Each opening starts with an empty name, the colour the next project would get
// (the number of projects modulo the palette's length) and the keyboard in the name field. A name the state
// refuses (blank, or editing not possible now) leaves the sheet open without a message.
class NewProjectSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 340;
    static constexpr int inset = 24;
    static constexpr int spacing = 16;

    explicit NewProjectSheet(AppState& state, QWidget* parent = nullptr);

    QString name() const;
    const QString& color() const { return m_color; }
    void setColor(const QString& color);

    // Creates the project with the name as typed and the chosen colour; closes the sheet when the state
    // made one. True when it did.
    bool save();

    QLineEdit* nameField() const { return m_name; }
    ProjectPalette* palette() const { return m_palette; }
    QPushButton* cancelButton() const { return m_cancel; }
    StyledButton* createButton() const { return m_create; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateCreateEnabled();

    AppState& m_state;
    QString m_color;
    QLineEdit* m_name = nullptr;
    ProjectPalette* m_palette = nullptr;
    QPushButton* m_cancel = nullptr;
    StyledButton* m_create = nullptr;
};

} // namespace pelmora
