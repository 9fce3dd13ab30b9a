/*
 * Turns a column of one-byte codes into a bit mask of the rows whose code belongs to a set. The
 * ByteSet constructor prepares the same set in three forms: a 256-bit map, a short list of its
 * first members and a nibble table. matchBytes picks a kernel by level, and the kernel uses the
 * form that suits the set's size. The vector kernels take whole blocks of 64 rows and leave the
 * rest to scalarWord.
 */
#include "dataset/ByteMatch.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstring>

namespace zds::detail {

ByteSet::ByteSet(const uint8_t* truth, size_t size)
{
    for (size_t c = 0; c < size && c < 256; ++c) {
        if (!truth[c])
            continue;
        // Code 200 becomes bit 8 of bits_[3], since 200 >> 6 is 3 and 200 & 63 is 8.
        bits_[c >> 6] |= uint64_t(1) << (c & 63);
        if (count_ < kFew)
            few_[count_] = uint8_t(c);
        // Keeps rising after few_ is full, so a count above kFew tells the kernels that few_ holds
        // only part of the set.
        ++count_;
        // Code 0xB3 goes to nibbles_[1][3] as bit 3: the top bit picks the half, the low nibble
        // the byte, and (0xB3 >> 4) & 7 the bit.
        nibbles_[c >> 7][c & 15] |= uint8_t(1u << ((c >> 4) & 7));
    }
}

struct ByteMatchKernels {
    // The last word (or all of them) one code at a time.
    static uint64_t scalarWord(const uint8_t* codes, size_t n, const ByteSet& set)
    {
        // n may be at most 64, because row j becomes bit j of this one word.
        uint64_t w = 0;
        for (size_t j = 0; j < n; ++j)
            w |= uint64_t(set.has(codes[j])) << j;
        return w;
    }

    static void scalar(const uint8_t* codes, size_t n, const ByteSet& set, uint64_t* words)
    {
        for (size_t r = 0; r < n; r += 64)
            *words++ = scalarWord(codes + r, n - r < 64 ? n - r : 64, set);
    }

#if defined(__x86_64__)
    static void sse2(const uint8_t* codes, size_t n, const ByteSet& set, uint64_t* words)
    {
        if (set.count_ > ByteSet::kFew)
            return scalar(codes, n, set, words);   // no byte shuffle before SSSE3
        __m128i member[ByteSet::kFew];
        for (int i = 0; i < set.count_; ++i)
            member[i] = _mm_set1_epi8(char(set.few_[i]));
        size_t r = 0;
        for (; r + 64 <= n; r += 64) {
            uint64_t w = 0;
            for (int part = 0; part < 4; ++part) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + r + 16 * part));
                __m128i hit = _mm_setzero_si128();
                for (int i = 0; i < set.count_; ++i)
                    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, member[i]));
                // Each part gives 16 bits; part 2 holds codes r + 32 to r + 47 and lands in bits
                // 32 to 47.
                w |= uint64_t(uint32_t(_mm_movemask_epi8(hit))) << (16 * part);
            }
            *words++ = w;
        }
        // A full vector load here could read past the end of codes, so the tail goes one code at a
        // time and its unused high bits stay 0.
        if (r < n)
            *words = scalarWord(codes + r, n - r, set);
    }

    // Needs a count of at least 1, since member[0] is compared without a test; avx2 returns
    // earlier for an empty set.
    __attribute__((target("avx2"))) static uint32_t avx2Few(__m256i v, const __m256i* member, int count)
    {
        __m256i hit = _mm256_cmpeq_epi8(v, member[0]);
        for (int i = 1; i < count; ++i)
            hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, member[i]));
        return uint32_t(_mm256_movemask_epi8(hit));
    }

    // Many members: the low nibble picks a byte of the table of the code's half (top bit),
    // whose bit for the high nibble says whether the code is in.
    __attribute__((target("avx2"))) static uint32_t avx2Many(__m256i v, __m256i low, __m256i high, __m256i bitOf)
    {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i lo = _mm256_and_si256(v, nibble);
        // AVX2 has no shift by bytes, so 16-bit lanes are shifted and the mask drops the bits that
        // came over from the neighbouring byte.
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        // blendv selects by the top bit of each byte of v, which is the half of the code space, so
        // v serves as its own selector.
        const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, lo), v);
        // bitOf repeats its eight bits, so high nibbles 8 to 15 pick the same bits as 0 to 7, as
        // the & 7 did when the table was filled.
        const __m256i bit = _mm256_shuffle_epi8(bitOf, hi);
        // Comparing with bit turns a hit into 0xFF; movemask reads only the top bit of a byte and
        // would miss a hit on a lower one.
        return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit)));
    }

    __attribute__((target("avx2"))) static void avx2(const uint8_t* codes, size_t n, const ByteSet& set,
                                                     uint64_t* words)
    {
        size_t r = 0;
        if (set.count_ == 0) {
            // The partial last word counts too: n = 65 clears two words.
            std::memset(words, 0, (n + 63) / 64 * sizeof(uint64_t));
            return;
        }
        if (set.count_ <= ByteSet::kFew) {
            __m256i member[ByteSet::kFew];
            for (int i = 0; i < set.count_; ++i)
                member[i] = _mm256_set1_epi8(char(set.few_[i]));
            // The second 32 codes fill the high half of the word; their mask is widened to 64 bits
            // before the shift, or it would be lost.
            for (; r + 64 <= n; r += 64)
                *words++ = uint64_t(avx2Few(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + r)), member,
                                            set.count_))
                           | uint64_t(avx2Few(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + r + 32)),
                                              member, set.count_))
                                 << 32;
        } else {
            // The shuffle looks up within each 128-bit lane separately, so both lanes need their
            // own copy of the 16-byte table.
            const __m256i low =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.nibbles_[0])));
            const __m256i high =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.nibbles_[1])));
            const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4,
                                                   8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
            for (; r + 64 <= n; r += 64)
                *words++ = uint64_t(avx2Many(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + r)), low, high,
                                             bitOf))
                           | uint64_t(avx2Many(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + r + 32)),
                                               low, high, bitOf))
                                 << 32;
        }
        if (r < n)
            *words = scalarWord(codes + r, n - r, set);
    }
#endif
};

SimdLevel bestSimdLevel()
{
#if defined(__x86_64__)
    // The processor is asked once and the answer kept. SSE2 is part of x86-64 itself, so it needs
    // no test.
    static const SimdLevel level = __builtin_cpu_supports("avx2") ? SimdLevel::Avx2 : SimdLevel::Sse2;
    return level;
#else
    return SimdLevel::Scalar;
#endif
}

void matchBytes(const uint8_t* codes, size_t n, const ByteSet& set, uint64_t* words, SimdLevel level)
{
#if defined(__x86_64__)
    // Asking for Avx2 on a machine without it falls through to sse2 rather than running
    // instructions the processor lacks.
    if (level == SimdLevel::Avx2 && bestSimdLevel() == SimdLevel::Avx2)
        return ByteMatchKernels::avx2(codes, n, set, words);
    if (level != SimdLevel::Scalar)
        return ByteMatchKernels::sse2(codes, n, set, words);
#else
    (void)level;
#endif
    ByteMatchKernels::scalar(codes, n, set, words);
}

}   // namespace zds::detail
