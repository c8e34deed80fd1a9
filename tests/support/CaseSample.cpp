/*
 * Thins out heavy tests by a repeatable choice. The constructor reads the setting once, take()
 * decides case by case, and the destructor reports the counts. The choice depends on the seed, the
 * index and K alone, not on the order of calls.
 */
#include "CaseSample.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <cstdio>
#include <gtest/gtest.h>
#include <utility>

namespace pelmora::test {

namespace {

// splitmix64: neighbouring indexes give unrelated values, so a sample is spread over the whole range.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

CaseSample::CaseSample(std::string name) : m_name(std::move(name))
{
    const QByteArray setting = qgetenv(variable).trimmed();
    if (setting.isEmpty())
        return;
    const QList<QByteArray> parts = setting.split(':');
    bool oneInRead = false;
    // Starts true so that a setting without a seed, such as `8`, passes the check below.
    bool seedRead = true;
    const std::uint64_t oneIn = parts[0].trimmed().toULongLong(&oneInRead);
    const std::uint64_t seed = parts.size() == 2 ? parts[1].trimmed().toULongLong(&seedRead) : defaultSeed;
    // A setting that does not read as K[:SEED] must not quietly thin out a run: it takes every case.
    if (!oneInRead || !seedRead || oneIn == 0 || parts.size() > 2) {
        ADD_FAILURE() << variable << " is \"" << setting.toStdString() << "\"; expected K or K:SEED";
        return;
    }
    m_oneIn = oneIn;
    m_seed = seed;
}

CaseSample::~CaseSample()
{
    if (m_oneIn == 1)
        std::printf("%s: ran all %d cases\n", m_name.c_str(), m_taken);
    else
        std::printf("%s: ran %d of %d cases (%s=%llu:%llu)\n", m_name.c_str(), m_taken, m_seen, variable,
                    static_cast<unsigned long long>(m_oneIn), static_cast<unsigned long long>(m_seed));
    std::fflush(stdout);
    // Properties belong to a running test; outside one, the printed line is the whole report.
    if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        testing::Test::RecordProperty(m_name + ".casesRun", m_taken);
        testing::Test::RecordProperty(m_name + ".casesSeen", m_seen);
    }
}

bool CaseSample::take(std::uint64_t index)
{
    ++m_seen;
    // The inner mix scatters neighbouring indexes before the seed enters, and the outer one
    // scatters the result again. With K = 4, a case runs when that value is divisible by 4, about
    // one in four.
    const bool taken = m_oneIn == 1 || index == 0 || mix(m_seed ^ mix(index)) % m_oneIn == 0;
    m_taken += taken ? 1 : 0;
    return taken;
}

} // namespace pelmora::test
