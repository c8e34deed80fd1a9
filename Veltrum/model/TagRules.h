#pragma once

#include "model/Tag.h"
#include "model/TodoFile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace veltrum {

// Names and references of tags. Pure functions.
namespace TagRules {

// 1 to 32 grapheme clusters after trimming, and different from every given name under the
// case-insensitive, canonical comparison. The given names are compared untrimmed.
bool validName(const QString& name, const QStringList& among);

// No two tags share an id, and within each tag no two values do (one value id under two tags is fine).
bool hasUniqueIdentifiers(const TodoFile& file);

// The file at version 2 with every task's tags cleaned against the file's tags. Readers check
// hasUniqueIdentifiers first. A file passed as a temporary is cleaned in place. `changed`, when given, is
// set to whether any task's tags changed.
TodoFile normalized(TodoFile file, bool* changed = nullptr);

// Keeps, in order, the references to existing tags and values, at most one per tag (the first valid).
// With two tags of one id (callers never pass that) the first of them counts.
QList<TaskTag> normalized(const QList<TaskTag>& tags, const QList<Tag>& in);

} // namespace TagRules
} // namespace veltrum
