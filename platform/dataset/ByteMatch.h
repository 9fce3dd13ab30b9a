#pragma once
// Rows of a one-byte column whose code is in a set, as bit masks (64 rows a word, row r in
// bit r % 64 of word r / 64): 32 codes a step by compare-and-movemask with AVX2, 16 with
// SSE2, one at a time elsewhere. Internal to the dataset library.

#include <cstddef>
#include <cstdint>

namespace zds::detail {

enum class SimdLevel { Scalar, Sse2, Avx2 };

// The widest level this machine runs.
SimdLevel bestSimdLevel();

// A set of one-byte codes, from a truth table by code (codes at or past `size` are out).
class ByteSet {
public:
    ByteSet(const uint8_t* truth, size_t size);

    bool has(uint8_t code) const { return (bits_[code >> 6] >> (code & 63)) & 1; }

private:
    friend struct ByteMatchKernels;
    uint64_t bits_[4] = {0, 0, 0, 0};
    // Up to kFew members: compared one by one (the usual filter names one or two codes).
    static constexpr int kFew = 4;
    int count_ = 0;
    uint8_t few_[kFew] = {0, 0, 0, 0};
    // More members: bit (code >> 4) & 7 of nibbles_[code >> 7][code & 15].
    uint8_t nibbles_[2][16] = {};
};

// Sets words[0 .. (n + 63) / 64) to the rows of codes[0 .. n) in the set; the bits past n in
// the last word are 0.
void matchBytes(const uint8_t* codes, size_t n, const ByteSet& set, uint64_t* words, SimdLevel level);

}   // namespace zds::detail
