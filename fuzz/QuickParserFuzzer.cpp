// Any line must parse without crashing, give the same result twice, and lose no word: when nothing in it
// is recognised, the title is every token joined by one space.

#include "model/QuickParser.h"
#include "support/Text.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace veltrum;

namespace {

const QList<Project>& projects()
{
    static const QList<Project> list = [] {
        QList<Project> l;
        const QStringList names = {QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("Personal"),
                                   QStringLiteral("My Project"), QStringLiteral("Caf\u00E9")};
        for (qsizetype i = 0; i < names.size(); ++i)
            l.append(Project{Uuid::generate(), names[i], QStringLiteral("#7048C9"), qint64(i)});
        return l;
    }();
    return list;
}

const QList<Calendar>& calendars()
{
    // Zones with a gap, a repeated hour, a skipped midnight and none at all.
    static const QList<Calendar> list = {Calendar(QTimeZone("America/New_York")),
                                         Calendar(QTimeZone("America/Sao_Paulo")),
                                         Calendar(QTimeZone("Australia/Lord_Howe")), Calendar(QTimeZone::utc())};
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first bytes pick the zone and the moment; the rest is the line.
    if (size < 3)
        return 0;
    const Calendar& calendar = calendars()[data[0] % calendars().size()];
    std::uint16_t minutes = 0;
    std::memcpy(&minutes, data + 1, sizeof minutes);
    // Within about two years around 2018-2020, which holds transitions in every zone above.
    const Instant now = Instant::fromSecondsSince1970(1514764800.0 + double(minutes) * 997.0);
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    const QuickParseResult result = QuickParser::parse(line, projects(), now, calendar);
    if (!(QuickParser::parse(line, projects(), now, calendar) == result))
        std::abort();
    if (result.warnings.size() > 2)
        std::abort();
    const bool nothingRecognised = !result.due && !result.dueTime && !result.projectId && !result.priority;
    if (nothingRecognised && result.title != Text::splitOnWhiteSpace(line).join(u' '))
        std::abort();
    if (result.remindAt && !(*result.remindAt > now))
        std::abort();
    return 0;
}
