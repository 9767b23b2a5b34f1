#pragma once
// The demo data's random numbers: splitmix64 with our own reductions, so that one seed
// gives the same tenant on every machine and standard library.
#include <cstdint>
#include <string>
#include <vector>

namespace qav::demo {

class DemoRandom {
public:
    explicit DemoRandom(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Whole number in [lo, hi].
    int between(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
    // [0, 1) with 53 bits.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // True with the given probability.
    bool chance(double p) { return unit() < p; }
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[size_t(next() % v.size())]; }
    template <typename T, size_t N>
    const T& pick(const T (&a)[N]) { return a[size_t(next() % N)]; }
    // An independent stream for one part of the data, so that adding records to one part
    // does not shift the numbers of the others.
    DemoRandom fork(uint64_t salt) { return DemoRandom(next() ^ (salt * 0xD1B54A32D192ED03ull)); }

private:
    uint64_t state_;
};

} // namespace qav::demo
