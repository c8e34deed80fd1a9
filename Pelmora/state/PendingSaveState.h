#pragma once

#include <QString>

namespace pelmora {

// Where the debounced save stands. Only `failed` carries a text: the failure's sentence, shown with a
// retry action.
class PendingSaveState {
public:
    // In declaration order.
    enum class Kind { failed, idle, scheduled, saving };

    PendingSaveState() = default; // idle
    static PendingSaveState failed(QString message) { return PendingSaveState(Kind::failed, std::move(message)); }
    static PendingSaveState idle() { return PendingSaveState(Kind::idle); }
    static PendingSaveState scheduled() { return PendingSaveState(Kind::scheduled); }
    static PendingSaveState saving() { return PendingSaveState(Kind::saving); }

    Kind kind() const { return m_kind; }
    bool isIdle() const { return m_kind == Kind::idle; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The failure's sentence; empty for the other cases.
    const QString& message() const { return m_message; }

    friend bool operator==(const PendingSaveState&, const PendingSaveState&) = default;

private:
    explicit PendingSaveState(Kind kind, QString message = QString()) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind = Kind::idle;
    QString m_message;
};

} // namespace pelmora
