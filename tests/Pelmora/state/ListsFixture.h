#pragma once

#include "StateTestSupport.h"

#include "model/TodoFile.h"

namespace pelmora::test {

// A small file around 2025-03-05 10:00 UTC (the harness's now), one task per list rule:
//   openToday      due today, open, tagged Context=Home
//   doneToday      due today, done an hour ago
//   overdue        due 2025-03-01, open, in Work, tagged Context=Office
//   upcoming       due 2025-03-07, open
//   inbox          no due day, open
//   doneLongAgo    no due day, done 2025-02-01
//   workDone       in Work, done an hour ago, no due day
//   workOpen       in Work, open, no due day (also in Inbox)
struct ListsFixture {
    ListsFixture();

    veltrum::TodoFile file;
    veltrum::Uuid work, home;
    veltrum::Uuid context, contextHome, contextOffice;
    veltrum::Uuid openToday, doneToday, overdue, upcoming, inbox, doneLongAgo, workDone, workOpen;
};

veltrum::Uuid fixedId(int n);

} // namespace pelmora::test
