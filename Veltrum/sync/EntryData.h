#pragma once

#include "support/Json.h"

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>

namespace veltrum {

// The data of a record in a sync state: a JSON object. A record taken from a model item may instead be
// made from that item the first time its data is read, since a state of many records read from the
// database mostly holds records that nobody looks at before they change. Either way it reads as the same
// object, and copies share it.
class EntryData {
public:
    // Makes the records of many items when they are first read, each once; shared by their entries.
    // Safe to read from several threads.
    class Source {
    public:
        explicit Source(qsizetype count);
        virtual ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

        const JSON::Object& object(qsizetype index) const;
        // Whether the record of item `index` was made.
        bool made(qsizetype index) const;

    protected:
        // The record of item `index`. May throw; nothing is kept then and the next read tries again.
        virtual JSON::Object make(qsizetype index) const = 0;

    private:
        mutable std::mutex m_lock;
        std::unique_ptr<std::atomic<bool>[]> m_made;
        std::unique_ptr<JSON::Object[]> m_objects;
    };

    EntryData() = default;
    EntryData(JSON::Object object) : m_object(std::move(object)) {} // NOLINT: reads as the object it holds
    // The record of item `index` of `source`, made when first read.
    EntryData(std::shared_ptr<const Source> source, qsizetype index);

    const JSON::Object& object() const { return m_source ? m_source->object(m_index) : m_object; }
    operator const JSON::Object&() const { return object(); } // NOLINT: the data is the object
    // The object to change in place; a record not made yet is made first and no longer shares its source.
    JSON::Object& edit();

    // JSON::identical of the two objects; two entries of the same item of one source are identical
    // without being made.
    static bool identical(const EntryData& a, const EntryData& b);
    // Both entries are the record of one item of one source: equal whatever their content, made or not.
    static bool sameItem(const EntryData& a, const EntryData& b);
    // Taken from an item whose record was not made yet.
    bool deferred() const { return m_source && !m_source->made(m_index); }

private:
    JSON::Object m_object;
    std::shared_ptr<const Source> m_source;
    qsizetype m_index = 0;
};

} // namespace veltrum
