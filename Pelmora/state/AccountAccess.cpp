/*
 * Words an account failure for the user and for the log, both through AccountMessages, so log
 * lines follow the current language too.
 */
#include "state/AccountAccess.h"

#include "state/AccountMessages.h"

namespace pelmora {

QString AccountFailure::description() const
{
    return AccountMessages::message(*this);
}

QString AccountFailure::logDetail() const
{
    return description() + QStringLiteral(" (") + code + QLatin1Char(')');
}

AccountAccess::AccountAccess(QObject* parent) : QObject(parent) {}

AccountAccess::~AccountAccess() = default;

} // namespace pelmora
