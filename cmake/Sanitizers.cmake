# The sanitizer build (the asan preset): every program of the tree, the test programs and
# the programs they start alike, built with AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer. Any finding ends the program that made it (no check
# recovers), so it fails the test that ran it.
#
# clang only. GCC 12 reports each store to or load of a thread_local declared in another
# file (vela's building_arena, say) as one through a null pointer, though none is: its
# check of the variable's address is `mov %fs:0,%rax; add <variable>@gottpoff(%rip),%rax;
# je <report>`, which trusts the flags of the add, and the linkers (GNU ld and lld alike)
# relax that add of every program's initial-exec access into `lea <offset>(%rax),%rax`,
# which sets none: the je reads the flags of the test before it (is the variable's
# initialisation function linked? no), and reports. clang takes the address from the
# variable's wrapper function and tests no flags of that add: vela's programs run clean. Keeping GCC would take a suppression at each
# such variable, and suppressions need checks that recover.
#
# What the sanitizers report goes to QV_SANITIZER_REPORTS, one file per process that had
# something to report (the asan test preset's ASAN_OPTIONS and UBSAN_OPTIONS), so that a
# finding in a program a test starts is not lost with that program's output:
# scripts/test.sh shows them at the end and fails when there is one.
#
# QV_SLOWDOWN is how many times longer a program of this build takes than the same
# program of the ordinary build, for the few bounds a test sets on processor time (the
# fuzz replays' --input-seconds). Measured on the agent rules' seeds, the slowest inputs
# of the tree, in three runs: each of those over 10 ms takes 1.2 to 9.5 times as long
# under the sanitizers (3 to 5 times at the median), and the slowest, 0.29-0.43 s, takes
# 1.1-1.4 s. The bounds there are 8 times the ordinary ones, which keep their own
# headroom; the ordinary build's bounds stay as tight as they were.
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
    set(QV_SLOWDOWN 8)
else()
    set(QV_SLOWDOWN 1)
endif()
