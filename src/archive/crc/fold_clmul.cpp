/* CRC-32 folding with carry-less multiplication (x86 PCLMULQDQ), chosen by
 * the host build on x86 processors; used when the processor has it. Where
 * it also multiplies in 256-bit registers (VPCLMULQDQ with AVX2), long runs
 * go twice as wide. */
#include "archive/crc/fold.h"

#include <immintrin.h>

static bool canFold;
static bool canFoldWide;

void crcFoldInit(void)
{
    canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    canFoldWide = canFold && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
}

/* The constants are powers of x modulo the polynomial, bit-reflected, in
 * pairs for a fold over a distance of D bits: x^(D+32) in the low half,
 * x^(D-32) in the high half. Then x^64, and the polynomial with its
 * Barrett quotient. */
#define FOLD_1024 0x014a7fe880LL, 0x01e88ef372LL
#define FOLD_512 0x01c6e41596LL, 0x0154442bd4LL
#define FOLD_128 0x00ccaa009eLL, 0x01751997d0LL

/* x moved on by the distance of k, plus data. */
__attribute__((target("pclmul,sse4.1"))) static inline __m128i fold16(__m128i x, __m128i k,
                                                                     __m128i data)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00),
                                       _mm_clmulepi64_si128(x, k, 0x11)),
                         data);
}

static inline __m128i load16(const uint8_t* p)
{
    return _mm_loadu_si128((const __m128i*)p);
}

/* Four lanes of 16 consecutive bytes, p[done] onward still to come: the
 * lanes into one, then 16 bytes at a time, and the 128-bit remainder
 * reduced to 32 bits (Barrett). Answers the bytes folded. */
__attribute__((target("pclmul,sse4.1"))) static unsigned finishFold(uint32_t* crc, __m128i x1,
                                                                    __m128i x2, __m128i x3,
                                                                    __m128i x4, const uint8_t* p,
                                                                    unsigned done, unsigned count)
{
    const __m128i k3k4 = _mm_set_epi64x(FOLD_128);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = fold16(x1, k3k4, x2);
    x1 = fold16(x1, k3k4, x3);
    x1 = fold16(x1, k3k4, x4);
    for (; count - done >= 16; done += 16)
        x1 = fold16(x1, k3k4, load16(p + done));
    /* 128 bits to 64, then Barrett's reduction to 32. */
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2);
    x2 = _mm_and_si128(x1, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    *crc = (uint32_t)_mm_extract_epi32(x1, 1);
    return done;
}

/* Folds 64 bytes at a time in four 128-bit lanes. Entry assumptions:
 * count >= 64. */
__attribute__((target("pclmul,sse4.1"))) static unsigned foldWithClmul(uint32_t* crc,
                                                                      const uint8_t* p,
                                                                      unsigned count)
{
    const __m128i k1k2 = _mm_set_epi64x(FOLD_512);
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128((int)*crc));
    __m128i x2 = load16(p + 0x10), x3 = load16(p + 0x20), x4 = load16(p + 0x30);
    unsigned done = 64;
    for (; count - done >= 64; done += 64) {
        const uint8_t* q = p + done;
        x1 = fold16(x1, k1k2, load16(q));
        x2 = fold16(x2, k1k2, load16(q + 0x10));
        x3 = fold16(x3, k1k2, load16(q + 0x20));
        x4 = fold16(x4, k1k2, load16(q + 0x30));
    }
    return finishFold(crc, x1, x2, x3, x4, p, done, count);
}

#define WIDE_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

WIDE_TARGET static inline __m256i fold32(__m256i x, __m256i k, __m256i data)
{
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                                             _mm256_clmulepi64_epi128(x, k, 0x11)),
                            data);
}

WIDE_TARGET static inline __m256i load32(const uint8_t* p)
{
    return _mm256_loadu_si256((const __m256i*)p);
}

/* Folds 128 bytes at a time in four 256-bit registers, each two lanes,
 * then the registers two by two over 64 bytes into the four lanes of
 * finishFold. Entry assumptions: count >= 128. */
WIDE_TARGET static unsigned foldWithWideClmul(uint32_t* crc, const uint8_t* p, unsigned count)
{
    const __m256i k1024 = _mm256_set_epi64x(FOLD_1024, FOLD_1024);
    const __m256i k512 = _mm256_set_epi64x(FOLD_512, FOLD_512);
    __m256i y1 = _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)*crc)));
    __m256i y2 = load32(p + 0x20), y3 = load32(p + 0x40), y4 = load32(p + 0x60);
    unsigned done = 128;
    for (; count - done >= 128; done += 128) {
        const uint8_t* q = p + done;
        y1 = fold32(y1, k1024, load32(q));
        y2 = fold32(y2, k1024, load32(q + 0x20));
        y3 = fold32(y3, k1024, load32(q + 0x40));
        y4 = fold32(y4, k1024, load32(q + 0x60));
    }
    y3 = fold32(y1, k512, y3);
    y4 = fold32(y2, k512, y4);
    return finishFold(crc, _mm256_castsi256_si128(y3), _mm256_extracti128_si256(y3, 1),
                      _mm256_castsi256_si128(y4), _mm256_extracti128_si256(y4, 1), p, done, count);
}

/* Below WIDE_RUN the narrow fold is as quick: the wide one spends its
 * first steps on setting up and folding its registers together. */
enum { WIDE_RUN = 256 };

unsigned crcFold(uint32_t* crc, const uint8_t* bytes, unsigned count)
{
    if (!canFold || count < 64)
        return 0;
    if (canFoldWide && count >= WIDE_RUN)
        return foldWithWideClmul(crc, bytes, count);
    return foldWithClmul(crc, bytes, count);
}
