/*
 * Derives the header's numbers, texts and symbol from the list on screen, without touching any
 * widget. make() settles the counts first, because the fraction, the percentage and the sentences
 * are all built from them, and then fills in the parts that depend on the kind of list. The free
 * rules it calls keep no state, so equal input to them gives an equal answer.
 */
#include "window/TaskListHeaderModel.h"

#include "platform/L10n.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

using veltrum::ListSelection;

namespace TaskListHeaderRules {

int percent(int done, int total)
{
    // Guards the division: an empty list is 0 percent, not a division by zero.
    if (total <= 0)
        return 0;
    // Kept in floating point on purpose: 23 of 40 is 57.4999… in doubles and shows 57, where exact integer
    // rounding would give 58. Do not "fix" it with integer arithmetic.
    return int(std::round(double(done) / double(total) * 100));
}

bool showsIcon(int paneWidth)
{
    return paneWidth > 480;
}

QString symbol(const ListSelection& list)
{
    switch (list.kind()) {
    case ListSelection::Kind::today:
        return QStringLiteral("sun.max");
    case ListSelection::Kind::upcoming:
        return QStringLiteral("calendar");
    case ListSelection::Kind::inbox:
        return QStringLiteral("tray");
    case ListSelection::Kind::completed:
        return QStringLiteral("checkmark.circle");
    case ListSelection::Kind::project:
        return QStringLiteral("tray");
    }
    // Reached only for a value outside the named kinds; the switch has no default.
    return QStringLiteral("tray");
}

bool showsFilterButton(const QList<veltrum::Tag>& tags)
{
    return std::any_of(tags.cbegin(), tags.cend(), [](const veltrum::Tag& tag) { return !tag.values.isEmpty(); });
}

} // namespace TaskListHeaderRules

TaskListHeaderModel TaskListHeaderModel::make(const Input& input)
{
    TaskListHeaderModel model;
    // When the tasks are given they are counted here, and taskCount and doneCount are ignored.
    if (input.tasks) {
        model.total = int(input.tasks->size());
        model.done = int(std::count_if(input.tasks->cbegin(), input.tasks->cend(),
                                       [](const veltrum::TodoTask& task) { return task.done; }));
    } else {
        model.total = int(input.taskCount);
        model.done = int(input.doneCount);
    }
    model.shownOf = int(input.baseTaskCount);
    // Depends on the filter being set, not on its effect: a filter that every task passes still
    // counts as active.
    model.filterActive = input.filterCount > 0;
    // Kept unrounded beside the whole percentage: 23 of 40 is 0.575 here and 57 there.
    model.fraction = model.total > 0 ? double(model.done) / double(model.total) : 0.0;
    model.percent = TaskListHeaderRules::percent(model.done, model.total);

    const AppLanguage language = input.language;
    const QString completed = L10n::tr(QStringLiteral("Completed"), language);
    model.countsDone = QString::number(model.done);
    model.countsRest = QStringLiteral(" / ") + QString::number(model.total) + QLatin1Char(' ') + completed;
    model.percentText = QString::number(model.percent) + QLatin1Char('%');
    if (model.filterActive) {
        // The total is passed twice because it is both what the done tasks are counted against and
        // the number left by the filter. With 2 done of 5 and 12 before the filter, it reads "2 of
        // 5 done · 5 of 12 shown". Without a filter, sentence stays empty.
        model.sentence = L10n::format(L10n::tr(QStringLiteral("%lld of %lld done · %lld of %lld shown"), language),
                                      model.done, model.total, model.total, model.shownOf);
        model.accessibleValue = model.sentence;
    } else {
        model.accessibleValue =
            L10n::format(L10n::tr(QStringLiteral("%lld of %lld done"), language), model.done, model.total);
    }
    model.accessibleName = completed;

    const ListSelection::Kind kind = input.list.kind();
    if (kind == ListSelection::Kind::completed || kind == ListSelection::Kind::project)
        model.eyebrow = QStringLiteral("Pelmora");
    if (kind == ListSelection::Kind::today)
        model.date = L10n::taskListDate(input.today, input.calendar, language);
    if (kind == ListSelection::Kind::completed)
        model.subtitle = L10n::tr(QStringLiteral("Everything you have finished"), language);
    model.symbol = TaskListHeaderRules::symbol(input.list);
    // A null tag list counts as having no tags, so no button is offered.
    model.showsFilterButton = input.tags && TaskListHeaderRules::showsFilterButton(*input.tags);
    return model;
}

} // namespace pelmora
