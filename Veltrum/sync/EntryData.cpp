#include "sync/EntryData.h"

namespace veltrum {

EntryData::Source::Source(qsizetype count)
    : m_made(std::make_unique<std::atomic<bool>[]>(size_t(count))),
      m_objects(std::make_unique<JSON::Object[]>(size_t(count)))
{
}

EntryData::Source::~Source() = default;

const JSON::Object& EntryData::Source::object(qsizetype index) const
{
    // The flag is set only after the object was stored, under the lock: whoever sees it set sees the
    // object whole, and once made an object is never written again.
    if (m_made[size_t(index)].load(std::memory_order_acquire))
        return m_objects[size_t(index)];
    const std::lock_guard lock(m_lock);
    if (!m_made[size_t(index)].load(std::memory_order_relaxed)) {
        m_objects[size_t(index)] = make(index);
        m_made[size_t(index)].store(true, std::memory_order_release);
    }
    return m_objects[size_t(index)];
}

bool EntryData::Source::made(qsizetype index) const
{
    return m_made[size_t(index)].load(std::memory_order_acquire);
}

EntryData::EntryData(std::shared_ptr<const Source> source, qsizetype index)
    : m_source(std::move(source)), m_index(index)
{
}

JSON::Object& EntryData::edit()
{
    if (m_source) {
        m_object = m_source->object(m_index);
        m_source.reset();
        m_index = 0;
    }
    return m_object;
}

bool EntryData::sameItem(const EntryData& a, const EntryData& b)
{
    return a.m_source && a.m_source == b.m_source && a.m_index == b.m_index;
}

bool EntryData::identical(const EntryData& a, const EntryData& b)
{
    return sameItem(a, b) || JSON::identical(a.object(), b.object());
}

} // namespace veltrum
