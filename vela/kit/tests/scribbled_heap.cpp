// The blocks this test program gives back are filled with 0xFF bytes before they go back
// to the heap. A read of a block already freed (a pointer into a list that has since
// moved) then finds NaNs where it expected sizes, and lays out differently from a road
// that does not read it; left alone, the heap keeps most of a freed block as it was and
// the read goes unseen. Under AddressSanitizer, which reports such reads itself, the heap
// is the sanitizer's. (glibc's heap and the Windows C runtime's, under Wine as well: each
// says how large a block it gave is.)

// (A header of the library first: it says which C library this is, whatever this file
// follows in its unity unit or when it is compiled alone.)
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HEAP_IS_SANITIZERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_HEAP_IS_SANITIZERS 1
#endif

#if (defined(__GLIBC__) || defined(_WIN32)) && !defined(QV_HEAP_IS_SANITIZERS)

#include <malloc.h>

// The bytes the heap gave for the block, at least those asked for.
static std::size_t scribbled_block_size(void* block) {
#if defined(_WIN32)
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

// (The array, sized and nothrow forms of the library's own call these.)
void* operator new(std::size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* block = std::malloc(size)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block) noexcept {
    if (!block) return;
    std::memset(block, 0xFF, scribbled_block_size(block));
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

#endif
