// Feeds arbitrary bytes to the readers of sync state, service replies, guest cloud state and profiles.
// Besides not crashing, whatever decodes must survive its own JSON, and the saved records must go through
// the task file view and the stamping without fault.
#include "sync/GuestCloudState.h"
#include "sync/SavedSpace.h"
#include "sync/SyncEngine.h"
#include "sync/SyncMessages.h"
#include "sync/SyncSpace.h"
#include "sync/UserProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace veltrum;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T> void roundTrip(const JSON& json)
{
    try {
        const T value = T::fromJSON(json);
        check(T::fromJSON(JSON::parse(value.toJSON().data())) == value);
    } catch (const JSONError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    JSON json;
    try {
        json = JSON::parse(bytes);
    } catch (const JSONError&) {
        return 0;
    }
    roundTrip<SyncResponse>(json);
    roundTrip<GuestCloudState>(json);
    roundTrip<UserProfile>(json);
    try {
        const SavedSpace saved = SavedSpace::fromJSON(json);
        check(SavedSpace::fromJSON(JSON::parse(saved.toJSON().data())) == saved);
        const TodoFile file = SyncSpace::view(saved.state.current);
        for (const auto& entry : saved.state.current) {
            const RecordData stamped =
                SyncEngine::stamp(entry.kind, entry.data, entry.data, QStringLiteral("2024-01-01T00:00:00Z"));
            check(SyncEngine::same(JSON(stamped), JSON(stamped)));
        }
        const SyncSpace::Edits edits = SyncSpace::edits(TodoFile{}, file);
        SyncSpace::apply(edits, saved, SyncEngine::editTime(saved.clock, 0));
    } catch (const JSONError&) {
    }
    if (const auto* object = json.object()) {
        try {
            UserProfile::normalizeName(object->value(QStringLiteral("name")).string());
        } catch (const UserProfileError&) {
        }
    }
    return 0;
}
