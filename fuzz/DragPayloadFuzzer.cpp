// Drag payload bytes are read without crashing: either both payload kinds refuse them with a reason, or the
// id they hold encodes back to a payload that decodes to the same id.

#include "window/DragPayloads.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    if (const auto task = TaskDragPayload::decode(bytes, &error)) {
        if (TaskDragPayload::decode(task->encode()) != task)
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    error.clear();
    if (const auto project = ProjectDragPayload::decode(bytes, &error)) {
        if (ProjectDragPayload::decode(project->encode()) != project)
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
