#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace pelmora {

// A one-message problem line over the work area (the global shortcut could not be registered, a drop
// failed): the text in the warning colour, and optionally a Dismiss button at the trailing edge.
class MessageLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 24;
    static constexpr int verticalInset = 12;

    MessageLine(const QString& objectName, bool dismissible, QWidget* parent = nullptr);

    // Shows the text as given; none hides the line.
    void setMessage(const std::optional<QString>& message);
    QString message() const;
    QPushButton* dismissButton() const { return m_dismiss; }

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace pelmora
