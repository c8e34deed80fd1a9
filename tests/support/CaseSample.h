#pragma once

#include <cstdint>
#include <string>

namespace pelmora::test {

// Which cases of a heavy test to run: a crash at every write, long random sequences, convergence runs.
// The normal run takes every case. Under the sanitizers the test command sets
// PELMORA_TEST_SAMPLE=K[:SEED], and such a test runs about one case in K, chosen by SEED (a fixed
// default when it is left out) so that a failing sample can be run again. The first case is always taken.
// When the object goes it prints, and records as test properties, how many cases ran of how many seen.
class CaseSample {
public:
    // `name` only labels the summary line.
    explicit CaseSample(std::string name);
    ~CaseSample();
    CaseSample(const CaseSample&) = delete;
    CaseSample& operator=(const CaseSample&) = delete;

    // Whether case `index` (counted from 0) runs; counts it as seen, and as run when taken.
    bool take(std::uint64_t index);

    int seen() const { return m_seen; }
    int taken() const { return m_taken; }
    // 1 when every case runs.
    std::uint64_t oneIn() const { return m_oneIn; }
    std::uint64_t seed() const { return m_seed; }

    static constexpr const char* variable = "PELMORA_TEST_SAMPLE";
    static constexpr std::uint64_t defaultSeed = 20261218;

private:
    std::string m_name;
    std::uint64_t m_oneIn = 1;
    std::uint64_t m_seed = defaultSeed;
    int m_seen = 0;
    int m_taken = 0;
};

} // namespace pelmora::test
