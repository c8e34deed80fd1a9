#pragma once

#include "model/TodoFile.h"

#include <cstdint>

namespace pelmora::bench {

// A deterministic task file shaped like a heavy user's: projects (one per 250 tasks, at least three),
// eight tags of four values, and tasks of which about 60 % lie in a project, 30 % have subtasks, 40 %
// have notes, half carry tag values, half are due (some at a time), some remind and a quarter are done.
// Every date is a whole second, so the file reads back from a space database unchanged.
veltrum::TodoFile makeCorpus(int taskCount, std::uint64_t seed = 20250305);

} // namespace pelmora::bench
