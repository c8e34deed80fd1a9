#pragma once

#include "model/Project.h"
#include "model/QuickParseResult.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QList>
#include <QString>

namespace veltrum {

// Turns one quick-add line ("dentist tomorrow 9am #Personal !high") into a proposed task. Pure: the
// same arguments always give the same result, and it never fails; problems become warning texts.
class QuickParser {
public:
    QuickParser() = delete;

    // `projects` are the ones a "#" token may name (order does not matter); `now` and `calendar` place
    // day words and times.
    static QuickParseResult parse(const QString& text, const QList<Project>& projects, Instant now,
                                  const Calendar& calendar);
};

} // namespace veltrum
