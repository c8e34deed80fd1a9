#pragma once

#include "model/TodoFile.h"

#include <QByteArray>
#include <QList>

namespace veltrum {

// Encodes task files to exactly the bytes of TodoFile::encode(), keeping the encoded form of every
// project, tag and task of the last file it encoded: an item equal to one encoded then is not encoded
// again; any other item is written straight from its fields, without building its JSON form. For a writer
// that encodes nearly the same file over and over (the rolling backup of each save). Not synchronised.
class TaskFileEncoder {
public:
    // One item's text as it stands in the file's array: a part of an array that the items encoded together
    // share, so that encoding thousands of items allocates once.
    struct Text {
        QByteArray chunk;
        qsizetype offset = 0;
        qsizetype size = 0;
    };

    // The encoded items of one file, not yet joined. Copies share the items' texts, and join() touches
    // nothing of the encoder: it may run on another thread while the encoder goes on.
    struct Pieces {
        QList<Text> projects, tags, tasks;
        qint64 version = 0;
        QByteArray join() const;
    };

    // Throws what TodoFile::encode() throws, at the same path.
    QByteArray encode(const TodoFile& file) { return pieces(file).join(); }
    // The same, with the joining left to the caller.
    Pieces pieces(const TodoFile& file);

    // The bytes its kept texts hold allocated: at most about twice the texts themselves and a small margin,
    // whatever was encoded before.
    qsizetype heldBytes() const;

private:
    template <typename T> struct Encoded {
        QList<T> items;
        QList<Text> texts;
    };
    template <typename T>
    static Encoded<T> encodeList(const QList<T>& items, const Encoded<T>& earlier, const QString& listName);

    Encoded<Project> m_projects;
    Encoded<Tag> m_tags;
    Encoded<TodoTask> m_tasks;
};

} // namespace veltrum
