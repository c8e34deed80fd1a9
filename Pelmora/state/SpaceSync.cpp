#include "state/SpaceSync.h"

namespace pelmora {

SpaceSync::SpaceSync(QObject* parent) : QObject(parent)
{
}

SpaceSync::~SpaceSync() = default;

void SpaceSync::setRemoteChangeHandler(QObject* owner, RemoteChangeHandler handler)
{
    m_remoteOwner = owner;
    m_remoteHandler = std::move(handler);
}

void SpaceSync::deliverRemoteChange(const veltrum::TodoFile& file)
{
    if (!m_remoteOwner || !m_remoteHandler)
        return;
    // A copy: the handler may replace itself while it runs.
    const RemoteChangeHandler handler = m_remoteHandler;
    handler(file);
}

} // namespace pelmora
