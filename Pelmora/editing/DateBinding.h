#pragma once

#include "support/Instant.h"

#include <QObject>
#include <functional>

namespace pelmora {

// A date that belongs to its caller (an editor's draft) and that schedule controls show and change. The
// controls read it through here at every use and keep no copy; everyone hears of every change, whoever
// made it.
class DateBinding : public QObject {
    Q_OBJECT
public:
    // Reads and writes the caller's own value.
    DateBinding(std::function<veltrum::Instant()> get, std::function<void(veltrum::Instant)> set,
                QObject* parent = nullptr);
    // Holds the value itself.
    explicit DateBinding(veltrum::Instant initial, QObject* parent = nullptr);

    veltrum::Instant value() const;
    // Writes the value; changed() follows when it differs from before.
    void setValue(veltrum::Instant value);
    // For callers that change their value without setValue.
    void notifyChanged() { emit changed(); }

signals:
    void changed();

private:
    std::function<veltrum::Instant()> m_get;
    std::function<void(veltrum::Instant)> m_set;
    veltrum::Instant m_own;
};

} // namespace pelmora
