#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QDialog;

namespace pelmora::test {

class ScriptedDialogGate;

// Dialogs answered by the test. Each expected call is answered in order; every call is recorded with its
// texts. A call that was not expected (or of another kind than the next expected one) fails the test,
// naming its texts, and answers as if cancelled. An answer can be held open until the test releases it,
// to look at what happens while a panel is up. Installs itself as the standard dialogs for its lifetime.
class ScriptedDialogs final : public Dialogs {
public:
    enum class Kind { savePanel, openPanel, alert, dialog };

    struct Call {
        Kind kind;
        QString title;        // panels; a dialog's window title
        QString proposedName; // save panel
        Alert alert;          // alert
        QPointer<QDialog> dialog;
        std::optional<FileType> fileType; // save panel
        // Every text the user would read, for failure messages and checks.
        QStringList texts() const;
    };

    ScriptedDialogs();
    // Fails the test for expected calls that never came; releases held answers.
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    ScriptedDialogs& answerSavePanel(std::optional<QString> path);
    ScriptedDialogs& answerOpenPanel(std::optional<QString> path);
    ScriptedDialogs& answerAlert(int button);
    // `respond` may work the caller's dialog (fill its fields) before the result is answered.
    ScriptedDialogs& answerDialog(int result, std::function<void(QDialog*)> respond = {});
    // Holds the answer added last until release().
    ScriptedDialogs& held();

    // Answers the oldest held call that has come (queued: it resumes with the next event-loop turn).
    void release();
    int heldCount() const;
    int pendingExpectations() const { return int(m_expected.size()); }
    const QList<Call>& calls() const { return m_calls; }

    QCoro::Task<std::optional<QString>> savePanel(QString title, QString proposedName,
                                                  FileType type = FileType::json()) override;
    QCoro::Task<std::optional<QString>> openPanel(QString title) override;
    QCoro::Task<int> alert(Alert alert) override;
    QCoro::Task<int> showDialog(QDialog* dialog) override;

    static QString kindName(Kind kind);

private:
    using Gate = ScriptedDialogGate;
    struct Expectation {
        Kind kind;
        std::optional<QString> path;
        int number = 0;
        std::function<void(QDialog*)> respond;
        std::shared_ptr<Gate> gate;
    };

    // The expectation for this call, or nothing (the test has failed then).
    std::optional<Expectation> take(const Call& call);
    static QCoro::Task<void> waitOpen(std::shared_ptr<Gate> gate);

    QList<Expectation> m_expected;
    QList<Call> m_calls;
    QList<std::shared_ptr<Gate>> m_held;
};

} // namespace pelmora::test
