#include "state/AccountAccess.h"

namespace pelmora {

QString AccountFailure::description() const
{
    return code;
}

AccountAccess::~AccountAccess() = default;

} // namespace pelmora
