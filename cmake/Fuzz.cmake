# Fuzz targets: one source each that defines LLVMFuzzerTestOneInput, and a folder of
# small committed seeds.
#
#   qv_fuzz_target(<name> SOURCES <files>... CORPUS <folder> [LIBS <targets>...]
#                  [INCLUDES <folders>...] [MAX_LEN <bytes>])
#
# A target may compile a few product sources itself (with INCLUDES for their private
# headers) rather than link a module whose other parts it does not need.
#
# In the fuzz preset (clang 19, QV_FUZZ on, the whole tree instrumented by the preset's
# flags) it is the libFuzzer program fuzz-<name>, which scripts/fuzz.sh builds and runs;
# the preset writes the list of targets, their corpora and input limits to
# fuzz-targets.txt in its build folder for that script. In the ordinary Linux build it is
# fuzz-<name>-replay, a test that runs every seed once through the same entry point with
# the normal compiler, so the targets keep compiling and the seeds keep passing without
# clang.
option(QV_FUZZ "Build the fuzz targets as libFuzzer programs (the fuzz preset; clang only)" OFF)

if(QV_FUZZ)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "")
endif()

function(qv_fuzz_target name)
    cmake_parse_arguments(F "" "CORPUS;MAX_LEN" "SOURCES;LIBS;INCLUDES" ${ARGN})
    cmake_path(ABSOLUTE_PATH F_CORPUS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    if(NOT F_MAX_LEN)
        set(F_MAX_LEN 4096)
    endif()
    if(QV_FUZZ)
        add_executable(fuzz-${name} ${F_SOURCES})
        target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
        file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name} ${F_MAX_LEN} ${F_CORPUS}\n")
        set(target fuzz-${name})
    elseif(BUILD_TESTING AND NOT WIN32)
        add_executable(fuzz-${name}-replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/testing/src/fuzz_replay_main.cpp)
        target_compile_definitions(fuzz-${name}-replay PRIVATE QV_SLOWDOWN=${QV_SLOWDOWN})
        add_test(NAME fuzz-${name}-replay COMMAND fuzz-${name}-replay ${F_CORPUS})
        set_tests_properties(fuzz-${name}-replay PROPERTIES LABELS unit)
        set(target fuzz-${name}-replay)
    else()
        return()
    endif()
    target_link_libraries(${target} PRIVATE ${F_LIBS})
    target_compile_options(${target} PRIVATE ${QV_WARNINGS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testing/include ${F_INCLUDES})
endfunction()
