/*
 * Routes reads and writes of a date through two functions, which lead either to the caller's value
 * or to m_own.
 */
#include "editing/DateBinding.h"

namespace pelmora {

DateBinding::DateBinding(std::function<veltrum::Instant()> get, std::function<void(veltrum::Instant)> set,
                         QObject* parent)
    : QObject(parent), m_get(std::move(get)), m_set(std::move(set))
{
}

DateBinding::DateBinding(veltrum::Instant initial, QObject* parent) : QObject(parent), m_own(initial)
{
    m_get = [this] { return m_own; };
    m_set = [this](veltrum::Instant value) { m_own = value; };
}

veltrum::Instant DateBinding::value() const
{
    return m_get();
}

void DateBinding::setValue(veltrum::Instant value)
{
    // The date is read again after the write, so a setter that refuses or adjusts the value causes
    // changed() only if the date really moved.
    const veltrum::Instant before = m_get();
    m_set(value);
    if (!(m_get() == before))
        emit changed();
}

} // namespace pelmora
