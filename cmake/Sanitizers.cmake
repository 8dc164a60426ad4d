# The sanitizer build (the asan preset): every program of the tree, the test programs and
# the programs they start alike, built with AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer. Any finding ends the program that made it (no check
# recovers), so it fails the test that ran it.
#
# clang only. GCC 12 marks a store to or load of a thread_local declared in another file
# (vela's building_arena, say) as one through a null pointer: it tests the flags that its
# `add <variable>@gottpoff(%rip), %reg` left, and the linker, which may rewrite that add
# into a `lea` (the initial-exec to local-exec relaxation of every program), leaves the
# flags of whatever came before. Silencing that would take a suppression at each such
# variable, and suppressions need checks that recover.
#
# What the sanitizers report goes to QV_SANITIZER_REPORTS, one file per process that had
# something to report (the asan test preset's ASAN_OPTIONS and UBSAN_OPTIONS), so that a
# finding in a program a test starts is not lost with that program's output:
# scripts/test.sh shows them at the end and fails when there is one.
option(QV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset; clang only)" OFF)

if(QV_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QV_SANITIZE needs clang (the asan preset takes clang 19): GCC 12 reports "
                            "accesses of thread_local variables as ones through null pointers")
    endif()
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    set(QV_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
    file(MAKE_DIRECTORY ${QV_SANITIZER_REPORTS})
endif()
