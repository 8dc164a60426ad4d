# Programs are linked with LLVM's lld when GCC can use it: linking every program of the
# Windows build took GNU ld 71 CPU-seconds and lld 21, of the Linux build 56 and 33. The
# debug information is the same and is split off after the link as before (DebugInfo.cmake).
# Executables only: MinGW-w64's lld does not take the --exclude-libs of the toolchain's
# shared and module libraries.
#
# GCC looks for lld under its own linker's name with ".lld" appended, which for
# MinGW-w64 is /usr/bin/x86_64-w64-mingw32-ld.lld; scripts/setup.sh makes that link to
# ld.lld. Without it GCC quietly takes GNU ld again, so lld is used only when the linker
# says it is lld.
option(QV_LLD "Link programs with LLVM's lld when GCC can use it" ON)

if(QV_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=lld -Wl,--version
                    OUTPUT_VARIABLE _qv_linker ERROR_VARIABLE _qv_linker RESULT_VARIABLE _qv_status)
    if(_qv_status EQUAL 0 AND _qv_linker MATCHES "LLD [0-9]")
        add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fuse-ld=lld>")
        message(STATUS "Linking programs with lld")
    else()
        message(STATUS "Linking programs with GNU ld: ${CMAKE_CXX_COMPILER} cannot use lld (scripts/setup.sh sets it up)")
    endif()
endif()
