/*
 * Collects one snapshot of the integrations and turns it into a line of JSON. gather() awaits the
 * centre's answers in turn, then makes one trial registration of the hot key; toJSON() and line()
 * work only on the stored values, so they can be called repeatedly without asking anything again.
 */
#include "shell/IntegrationReport.h"

#include "support/Error.h"

namespace pelmora {

using veltrum::JSON;

JSON IntegrationReport::toJSON() const
{
    JSON::Array categoryList;
    for (const NotificationCategory& category : categories) {
        JSON::Array actions;
        for (const QString& action : category.actions)
            actions.append(JSON(action));
        categoryList.append(JSON(JSON::Object{{QStringLiteral("id"), JSON(category.identifier)},
                                              {QStringLiteral("actions"), JSON(std::move(actions))}}));
    }
    return JSON(JSON::Object{
        {QStringLiteral("bundleID"), JSON(bundleID)},
        {QStringLiteral("authorizationStatus"), JSON(authorizationStatus)},
        {QStringLiteral("pendingCount"), JSON(pendingCount)},
        {QStringLiteral("categories"), JSON(std::move(categoryList))},
        {QStringLiteral("shortcutRegistered"), JSON(shortcutRegistered)},
        {QStringLiteral("shortcutError"), JSON(shortcutError)},
    });
}

std::optional<QByteArray> IntegrationReport::line() const
{
    // Only veltrum::Error becomes an empty result; another exception type would pass through to
    // the caller.
    try {
        return toJSON().data() + '\n';
    } catch (const veltrum::Error&) {
        return std::nullopt;
    }
}

// The parameters are taken by value so that the coroutine keeps its own copies and shared owners
// alive across each suspension.
QCoro::Task<IntegrationReport> IntegrationReport::gather(QString bundleID,
                                                         std::shared_ptr<NotificationCenterQueries> center,
                                                         std::shared_ptr<GlobalHotKey> hotKey,
                                                         std::optional<ShortcutBinding> quickAdd)
{
    IntegrationReport report;
    report.bundleID = std::move(bundleID);
    report.authorizationStatus = co_await center->authorizationStatus();
    report.categories = co_await center->categories();
    report.pendingCount = (co_await center->pendingRequests()).size();
    if (quickAdd)
        report.shortcutRegistered = hotKey->registerKey(quickAdd->keyCode, quickAdd->carbonModifiers(), [] {});
    // Read before unregisterKey(), so the text belongs to the attempt above. With no message it
    // becomes an empty string, and "shortcutError" is still written.
    report.shortcutError = hotKey->errorMessage().value_or(QString());
    hotKey->unregisterKey();
    co_return report;
}

} // namespace pelmora
