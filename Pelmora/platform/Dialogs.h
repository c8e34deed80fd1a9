#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;

namespace pelmora {

enum class AlertStyle { informational, warning, critical };

// A modal question with buttons; the answer is the index of the button chosen.
struct Alert {
    AlertStyle style = AlertStyle::warning;
    QString message;
    QString informativeText;
    QStringList buttons;
    // The button Return chooses, and the one Escape (or closing the alert some other way) chooses.
    std::optional<int> returnButton;
    std::optional<int> escapeButton;
    // Kept above other windows, for alerts that may come while the application is in the background.
    bool staysOnTop = false;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// The kind of file a save panel offers: the filter it shows and the suffix it adds to a name typed without
// one.
struct FileType {
    QString name;   // "JSON"
    QString suffix; // "json", without the dot

    static FileType json() { return {QStringLiteral("JSON"), QStringLiteral("json")}; }
    static FileType jsonLines() { return {QStringLiteral("JSON Lines"), QStringLiteral("jsonl")}; }

    friend bool operator==(const FileType&, const FileType&) = default;
};

// Everything the program asks the user through a modal panel. Each call is awaited; none runs a nested
// event loop. Texts are shown as plain text. Tests answer through a scripted implementation.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A save panel for a file of the type given: the chosen path, or nothing when cancelled. Overrides repeat
    // the default type.
    virtual QCoro::Task<std::optional<QString>> savePanel(QString title, QString proposedName,
                                                          FileType type = FileType::json()) = 0;
    // An open panel for one existing JSON file: its path, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> openPanel(QString title) = 0;
    // The index of the button chosen; when the alert goes without a button (its window closed), the
    // escape button, else -1.
    virtual QCoro::Task<int> alert(Alert alert) = 0;
    // Shows the caller's own dialog modal to its window and answers its result (QDialog::Rejected when it
    // is destroyed first). The dialog is not deleted.
    virtual QCoro::Task<int> showDialog(QDialog* dialog) = 0;

    // The real dialogs unless a test replaced them; the caller of setStandard keeps ownership, and
    // nullptr restores the real ones.
    static Dialogs& standard();
    static void setStandard(Dialogs* dialogs);
};

} // namespace pelmora
