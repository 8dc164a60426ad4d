# whisper.cpp and ggml, built by scripts/build-whisper.sh into a cache outside the tree
# (the script answers at once when its cache entry exists), then staged into the build
# tree: on Windows the DLLs beside the programs and the CPU plug-ins in bin/ggml/cpu,
# on Linux the libraries in lib/ and the plug-ins in lib/tolvane/ggml/cpu, which are the
# places the speech helper searches.

if(WIN32)
    set(_qv_whisper_target windows)
else()
    set(_qv_whisper_target linux)
endif()

set(QV_WHISPER_PREFIX "" CACHE PATH "Installed whisper.cpp (empty: build it with scripts/build-whisper.sh)")
# The CPU plug-ins to build: "all" for the Windows folder a user copies (the windows
# preset asks for it), "tests" for the three the tests load (the host build, and the
# test command's Windows build, which builds nothing it does not run).
if(WIN32)
    set(QV_WHISPER_CPU_VARIANTS all CACHE STRING "CPU plug-ins of whisper.cpp: all or tests")
else()
    set(QV_WHISPER_CPU_VARIANTS tests CACHE STRING "CPU plug-ins of whisper.cpp: all or tests")
endif()
if(NOT QV_WHISPER_CPU_VARIANTS MATCHES "^(all|tests)$")
    message(FATAL_ERROR "QV_WHISPER_CPU_VARIANTS is all or tests, not ${QV_WHISPER_CPU_VARIANTS}")
endif()
if(QV_WHISPER_PREFIX)
    set(_qv_whisper_prefix ${QV_WHISPER_PREFIX})
else()
    message(STATUS "whisper.cpp: asking scripts/build-whisper.sh ${_qv_whisper_target} ${QV_WHISPER_CPU_VARIANTS} (builds only when not cached)")
    execute_process(
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-whisper.sh ${_qv_whisper_target} ${QV_WHISPER_CPU_VARIANTS}
        OUTPUT_VARIABLE _qv_whisper_out
        RESULT_VARIABLE _qv_whisper_rc
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _qv_whisper_rc EQUAL 0)
        message(FATAL_ERROR "whisper.cpp could not be built (scripts/build-whisper.sh ${_qv_whisper_target} ${QV_WHISPER_CPU_VARIANTS})")
    endif()
    string(REGEX REPLACE ".*\n" "" _qv_whisper_prefix "${_qv_whisper_out}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/scripts/build-whisper.sh
        ${CMAKE_SOURCE_DIR}/cmake/mingw-whisper-compat.h
        ${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw64.cmake
        ${CMAKE_SOURCE_DIR}/cmake/no-lib-prefix.cmake)
endif()
if(NOT EXISTS ${_qv_whisper_prefix}/.complete)
    message(FATAL_ERROR "no complete whisper.cpp installation in ${_qv_whisper_prefix}")
endif()
file(STRINGS ${_qv_whisper_prefix}/VERSION QV_WHISPER_VERSION LIMIT_COUNT 1)
message(STATUS "whisper.cpp ${QV_WHISPER_VERSION} from ${_qv_whisper_prefix}")

add_library(qv-whisper INTERFACE)
target_include_directories(qv-whisper SYSTEM INTERFACE ${_qv_whisper_prefix}/include)
target_compile_definitions(qv-whisper INTERFACE QV_WHISPER_VERSION="${QV_WHISPER_VERSION}")

if(WIN32)
    set(QV_GGML_DIR ${QV_OUT}/bin/ggml)
    set(_qv_whisper_libs ${_qv_whisper_prefix}/bin/whisper.dll ${_qv_whisper_prefix}/bin/ggml.dll
        ${_qv_whisper_prefix}/bin/ggml-base.dll)
    file(COPY ${_qv_whisper_libs} DESTINATION ${QV_OUT}/bin)
    target_link_libraries(qv-whisper INTERFACE
        ${_qv_whisper_prefix}/lib/libwhisper.dll.a
        ${_qv_whisper_prefix}/lib/libggml.dll.a
        ${_qv_whisper_prefix}/lib/libggml-base.dll.a)
else()
    set(QV_GGML_DIR ${QV_OUT}/lib/tolvane/ggml)
    file(GLOB _qv_whisper_libs ${_qv_whisper_prefix}/lib/libwhisper.so* ${_qv_whisper_prefix}/lib/libggml.so*
        ${_qv_whisper_prefix}/lib/libggml-base.so*)
    file(COPY ${_qv_whisper_libs} DESTINATION ${QV_OUT}/lib)
    target_link_libraries(qv-whisper INTERFACE
        ${QV_OUT}/lib/libwhisper.so ${QV_OUT}/lib/libggml.so ${QV_OUT}/lib/libggml-base.so)
endif()
file(REMOVE_RECURSE ${QV_GGML_DIR}/cpu)
file(COPY ${_qv_whisper_prefix}/ggml/cpu DESTINATION ${QV_GGML_DIR})
# The build-time default plug-in folder of the speech helper.
target_compile_definitions(qv-whisper INTERFACE QV_GGML_BUILD_DIR="${QV_GGML_DIR}")
set(QV_WHISPER_DLLS ${_qv_whisper_libs})
