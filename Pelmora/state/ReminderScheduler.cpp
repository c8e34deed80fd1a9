/*
 * Defines the reminder interface's constructor, which only passes on the parent, and its
 * destructor.
 */
#include "state/ReminderScheduler.h"

namespace pelmora {

ReminderScheduler::ReminderScheduler(QObject* parent) : QObject(parent)
{
}

ReminderScheduler::~ReminderScheduler() = default;

} // namespace pelmora
