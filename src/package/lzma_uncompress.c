/*
 * Decodes a raw LZMA stream directly into the caller's buffer, which also serves as the decoder's
 * dictionary, in one pass or in output steps with a progress call after each. The probability
 * tables come from malloc through the two wrappers and are freed before returning.
 */
#include "package/lzma_uncompress.h"

#include <stdlib.h>

#include <lzma/LzmaDec.h>

static void* lzmaAlloc(void* p, size_t size)
{
    (void)p;
    /* A zero-size request gives NULL without calling malloc. */
    return size ? malloc(size) : NULL;
}

static void lzmaFree(void* p, void* address)
{
    (void)p;
    free(address);
}

int LzmaUncompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t* srcLen,
    const unsigned char* props, size_t propsSize)
{
    return LzmaUncompressInSteps(dest, destLen, src, srcLen, props, propsSize, 0, NULL, NULL);
}

int LzmaUncompressInSteps(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t* srcLen,
    const unsigned char* props, size_t propsSize, size_t step, LzmaProgress progress, void* context)
{
    ISzAlloc alloc = {lzmaAlloc, lzmaFree};
    const SizeT outSize = *destLen;
    const SizeT inSize = *srcLen;
    SizeT inPos = 0;
    *destLen = 0;
    *srcLen = 0;
    /* The range decoder starts with 5 bytes of its own. */
    if (inSize < 5)
        return SZ_ERROR_INPUT_EOF;
    CLzmaDec state;
    LzmaDec_Construct(&state);
    SRes res = LzmaDec_AllocateProbs(&state, props, (unsigned)propsSize, &alloc);
    if (res != SZ_OK)
        return res;
    /* The output buffer is the decoder's dictionary: no copy out of it. */
    state.dic = dest;
    state.dicBufSize = outSize;
    LzmaDec_Init(&state);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    do {
        /* Each pass may write at most step bytes past dicPos, and the last pass up to outSize:
           with step 65536 and outSize 200000, the passes end at 65536, 131072, 196608 and 200000. */
        const SizeT limit = step && outSize - state.dicPos > step ? state.dicPos + step : outSize;
        SizeT inLen = inSize - inPos;
        res = LzmaDec_DecodeToDic(&state, limit, src + inPos, &inLen, LZMA_FINISH_ANY, &status);
        inPos += inLen;
        /* Input that runs out before the end mark or the output limit is reported as a truncated
           stream, not as success. */
        if (res == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT)
            res = SZ_ERROR_INPUT_EOF;
        if (res != SZ_OK)
            break;
        if (progress)
            progress(context, state.dicPos);
    } while (status != LZMA_STATUS_FINISHED_WITH_MARK && state.dicPos < outSize);
    *destLen = state.dicPos;
    *srcLen = inPos;
    LzmaDec_FreeProbs(&state, &alloc);
    return res;
}
