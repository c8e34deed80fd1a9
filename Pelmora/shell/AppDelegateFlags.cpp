/*
 * Turns command-line flags and one bundle value into answers about a harness run: which fixture or
 * data file to use, whether to run the checks, and which load probe to start. The functions are
 * static and store nothing, so an answer follows from the list or bundle passed in, plus the
 * current folder for a relative fixture path. The fixture and probe questions share argument() as
 * their lookup, and a missing or refused value comes back as an empty optional.
 */
#include "shell/AppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <cmath>

namespace pelmora {

namespace {
constexpr double defaultProbeSeconds = 30;
}

QStringList AppDelegate::processArguments()
{
    return QCoreApplication::arguments();
}

std::optional<QString> AppDelegate::argument(const QString& flag, const QStringList& arguments)
{
    const qsizetype index = arguments.indexOf(flag);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(index + 1);
}

std::optional<QString> AppDelegate::fixtureURL(const QStringList& arguments)
{
    const std::optional<QString> path = argument(QStringLiteral("--fixture"), arguments);
    if (!path)
        return std::nullopt;
    // An absolute path passes through absoluteFilePath() unchanged. The clean-up is textual and
    // does not check that the file exists: from /work, "../a.json" becomes "/a.json".
    return QDir::cleanPath(QDir::current().absoluteFilePath(*path));
}

std::optional<QString> AppDelegate::rehearsalDataURL(const BundleInfo& info)
{
    const std::optional<QString> folder = info.string(QStringLiteral("PelmoraDataDirectory"));
    if (!folder || !folder->startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Cleaning also folds a doubled slash, so "/data/" gives "/data/tasks.json".
    return QDir::cleanPath(*folder + QStringLiteral("/tasks.json"));
}

bool AppDelegate::checkNotifications(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--check-notifications")) ||
           arguments.contains(QStringLiteral("--check-integrations"));
}

std::optional<AppDelegate::ProbeRequest> AppDelegate::probeRequest(const QStringList& arguments)
{
    const std::optional<QString> mode = argument(QStringLiteral("--simple-load-mode"), arguments);
    if (!mode || !probeModes.contains(*mode))
        return std::nullopt;
    const std::optional<QString> result = argument(QStringLiteral("--simple-load-result"), arguments);
    if (!result)
        return std::nullopt;
    return ProbeRequest{*mode, *result, probeSeconds(argument(QStringLiteral("--simple-load-seconds"), arguments))};
}

double AppDelegate::probeSeconds(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return defaultProbeSeconds;
    // toDouble() forgives white space around the number; the whole text must be the number.
    if (text->front().isSpace() || text->back().isSpace())
        return defaultProbeSeconds;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok)
        return defaultProbeSeconds;
    // NaN needs its own case: it compares false with everything, so std::max(value, 1.0) would
    // return NaN itself.
    if (std::isnan(value))
        return 1;
    // Short or negative times are raised: "0.2" and "-5" both give 1, while "45" stays 45.
    return std::max(value, 1.0);
}

} // namespace pelmora
