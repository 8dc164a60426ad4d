/* Forced into every translation unit of the MinGW-w64 build of whisper.cpp and ggml
 * (-include). It fills two gaps of MinGW-w64 v10 with GCC 12 and nothing else. */
#ifndef TOLVANE_MINGW_WHISPER_COMPAT_H
#define TOLVANE_MINGW_WHISPER_COMPAT_H

#ifdef _WIN32

/* The v10 headers declare ThreadPowerThrottling but not its record or flags, which
 * ggml's CPU back-end fills to keep its worker threads off parked cores. ULONG is
 * 32-bit unsigned long on Windows; spelled out so that no Windows header is pulled in
 * before the translation unit sets its own macros. */
#ifndef THREAD_POWER_THROTTLING_CURRENT_VERSION
typedef struct _THREAD_POWER_THROTTLING_STATE {
    unsigned long Version;
    unsigned long ControlMask;
    unsigned long StateMask;
} THREAD_POWER_THROTTLING_STATE, *PTHREAD_POWER_THROTTLING_STATE;
#define THREAD_POWER_THROTTLING_CURRENT_VERSION 1
#define THREAD_POWER_THROTTLING_EXECUTION_SPEED 0x1
#endif

/* GCC 12's tile load/store macros cast the stride to long, which is 32 bits on
 * Windows, so the assembler is handed a 32-bit index register and refuses the
 * address. Same instructions, with a 64-bit stride. */
#if defined(__cplusplus) && defined(__AMX_TILE__)
#include <immintrin.h>
#undef _tile_loadd_internal
#undef _tile_stream_loadd_internal
#undef _tile_stored_internal
#define _tile_loadd_internal(dst, base, stride)                                                  \
    __asm__ volatile("{tileloadd\t(%0,%1,1), %%tmm" #dst "|tileloadd\t%%tmm" #dst ", [%0+%1*1]}" \
                     ::"r"((const void*)(base)), "r"((long long)(stride)))
#define _tile_stream_loadd_internal(dst, base, stride)                                               \
    __asm__ volatile("{tileloaddt1\t(%0,%1,1), %%tmm" #dst "|tileloaddt1\t%%tmm" #dst ", [%0+%1*1]}" \
                     ::"r"((const void*)(base)), "r"((long long)(stride)))
#define _tile_stored_internal(src, base, stride)                                                   \
    __asm__ volatile("{tilestored\t%%tmm" #src ", (%0,%1,1)|tilestored\t[%0+%1*1], %%tmm" #src "}" \
                     ::"r"((void*)(base)), "r"((long long)(stride))                               \
                     : "memory")
#endif

#endif /* _WIN32 */
#endif
