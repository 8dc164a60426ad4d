# One function per kind of target, so that a module's CMakeLists.txt stays a few lines
# and a new source or test file needs no edit anywhere.
#
# Module layout:
#   include/<module>/...        public headers
#   src/**/*.cpp                portable sources, in src/ or in folders below it
#   src/**/posix/*.cpp          Linux only
#   src/**/win/*.cpp            Windows only
#   A module without include/ keeps its headers beside their sources in feature folders:
#   its src/ is the include root for it and its users ("tabs/hub.h").
#   tests/*.cpp                 portable unit tests          (Linux: unit, Windows: wine)
#   tests/posix/*.cpp           Linux-only unit tests        (unit)
#   tests/win/*.cpp             Windows-only tests           (wine)
#   tests/integration/*.cpp     portable integration tests   (Linux: integration, Windows: wine)
#   tests/integration/posix/*.cpp  Linux-only integration tests (integration)
#   tests/integration/win/*.cpp    Windows-only integration tests (wine)
#   testing/**/*.{h,cpp}        test doubles: the library <module>-testing, linked by the
#                               module's test programs only (include root testing/)

set(QV_WARNINGS -Wall -Wextra -Werror)
# clang (the fuzz and sanitizer presets) warns of two things that are meant here: libstdc++
# 12's stable_sort calls its own deprecated get_temporary_buffer, which clang reports at
# our call sites, and the layout engine joins a box's facts with & and | so that no branch
# has to be guessed.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND QV_WARNINGS -Wno-deprecated-declarations -Wno-bitwise-instead-of-logical)
endif()

# Build cost. A cold build on two cores is part of every CI run, so each target in the
# tree gets settings chosen by measurement (scripts/build-cost.sh), applied once the whole
# tree is configured, to the targets of these functions and to hand-made ones alike:
#   test programs (every own source in a tests/ folder or in testing/) are compiled with
#   QV_TEST_COMPILE_OPTIONS, a little optimisation and line tables that still give
#   backtraces with file and line, as unity translation units of QV_UNITY_BATCH files:
#   the test files of one program share a translation unit, so a helper in an anonymous
#   namespace needs a name that no other test file of the program uses;
#   product code keeps the build type's optimisation (RelWithDebInfo: -O2); its debug
#   information is QV_PRODUCT_COMPILE_OPTIONS' -g1 (line tables and function names:
#   backtraces keep file and line, the code is the same as with -g), since full -g type
#   and variable information was a third of a product unit's cost;
#   product code is compiled in unity batches of QV_UNITY_BATCH files as well
#   (QV_UNITY_PRODUCT): a product unit spent most of its time reading the same headers,
#   and qv-shell's library is built in a third of the CPU time this way. A name at a
#   file's own scope (a constant in an anonymous namespace, a file's log target) is
#   therefore unique within its library; a file that cannot share a unit says so with
#   SKIP_UNITY_BUILD_INCLUSION.
# Each file carries its own includes, and a unity batch could hide one that leans on an
# earlier neighbour's. What checks it, at no cost of its own:
#   product files are batched on both builds, on Windows in the reverse of the host
#   build's order: a file that follows a neighbour in its unit on one build comes
#   before it on the other, so it passes only when what it leans on is included both
#   before and after it. The first file of each unit has nothing before it.
#   What this does not catch: a missing include of a header that is included both
#   before and after the file on the two builds (the standard library's most used
#   headers, say), and in a Windows-only file (in a win/ folder), which only one build
#   compiles, a missing include that an earlier neighbour in its unit makes up for.
#   Compiling each file alone caught both, at about twice the CPU time of the product
#   code; the win/ files alone were still a quarter of a cold Windows build.
set(QV_TEST_COMPILE_OPTIONS -Og -g1 CACHE STRING "Compile options of the test programs, after the build type's")
option(QV_UNITY_TESTS "Compile the test programs as unity translation units" ON)
# Sixteen files a unit rather than eight: most of a unit's front end is the headers its
# files share. The presets set it too, so that a build folder configured with an earlier
# size takes this one at its next `cmake --preset`, as a fresh clone does.
set(QV_UNITY_BATCH 16 CACHE STRING "Files per unity translation unit")
option(QV_UNITY_PRODUCT "Compile product code as unity translation units" ON)
set(QV_PRODUCT_COMPILE_OPTIONS -g1 CACHE STRING "Compile options of product code, after the build type's")

# Every .cpp below dir, without those in a folder of the other system (a win/ folder
# on Linux, a posix/ folder on Windows) at any depth.
function(qv_platform_sources out dir)
    file(GLOB_RECURSE all RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(WIN32)
        set(other posix)
    else()
        set(other win)
    endif()
    set(sources "")
    foreach(rel ${all})
        if(NOT rel MATCHES "(^|/)${other}/")
            list(APPEND sources ${dir}/${rel})
        endif()
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# qv_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
function(qv_module name)
    cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    qv_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(sources)
        add_library(${name} STATIC ${sources})
        # A folder left empty by a move does not count as include/.
        file(GLOB_RECURSE public_headers ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
        if(public_headers)
            target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        else()
            target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
        endif()
        target_compile_options(${name} PRIVATE ${QV_WARNINGS})
        target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    else()
        # A module with headers only, so far.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS})
    endif()
    if(BUILD_TESTING)
        # The module's test doubles: testing/ is a library of its own that only tests and
        # benchmarks link, its headers beside their sources with testing/ as include root.
        qv_platform_sources(doubles ${CMAKE_CURRENT_SOURCE_DIR}/testing)
        file(GLOB_RECURSE double_headers ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.h)
        if(doubles)
            add_library(${name}-testing STATIC ${doubles})
            target_include_directories(${name}-testing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/testing)
            target_compile_options(${name}-testing PRIVATE ${QV_WARNINGS})
            target_link_libraries(${name}-testing PUBLIC ${name})
        elseif(double_headers)
            # Doubles written in headers alone.
            add_library(${name}-testing INTERFACE)
            target_include_directories(${name}-testing INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
            target_link_libraries(${name}-testing INTERFACE ${name})
        endif()
        qv_module_tests(${name})
    endif()
endfunction()

function(qv_test_executable target label)
    set(sources ${ARGN})
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    set_property(TARGET ${target} PROPERTY QV_TEST_PROGRAM TRUE)
    target_compile_options(${target} PRIVATE ${QV_WARNINGS})
    target_link_libraries(${target} PRIVATE qv-test-support)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES LABELS ${label}
        ENVIRONMENT "QV_TESTDATA_DIR=${QV_TESTDATA_DIR_FOR_TESTS};QV_SOURCE_DIR=${QV_SOURCE_DIR_FOR_TESTS}")
    set(${target}_created TRUE PARENT_SCOPE)
endfunction()

# Test programs of a module; extra libraries for them with qv_module_test_deps().
function(qv_module_tests name)
    set(t ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB unit CONFIGURE_DEPENDS ${t}/*.cpp)
    file(GLOB integ CONFIGURE_DEPENDS ${t}/integration/*.cpp)
    if(WIN32)
        file(GLOB unit_win CONFIGURE_DEPENDS ${t}/win/*.cpp)
        file(GLOB integ_win CONFIGURE_DEPENDS ${t}/integration/win/*.cpp)
        qv_test_executable(${name}-tests wine ${unit} ${unit_win} ${integ} ${integ_win})
        if(TARGET ${name}-tests)
            target_link_libraries(${name}-tests PRIVATE ${name})
            if(TARGET ${name}-testing)
                target_link_libraries(${name}-tests PRIVATE ${name}-testing)
            endif()
        endif()
    else()
        file(GLOB unit_posix CONFIGURE_DEPENDS ${t}/posix/*.cpp)
        file(GLOB integ_posix CONFIGURE_DEPENDS ${t}/integration/posix/*.cpp)
        qv_test_executable(${name}-tests unit ${unit} ${unit_posix})
        qv_test_executable(${name}-integration-tests integration ${integ} ${integ_posix})
        foreach(tt ${name}-tests ${name}-integration-tests)
            if(TARGET ${tt})
                target_link_libraries(${tt} PRIVATE ${name})
                if(TARGET ${name}-testing)
                    target_link_libraries(${tt} PRIVATE ${name}-testing)
                endif()
            endif()
        endforeach()
    endif()
endfunction()

# qv_module_test_deps(<module> <targets>...): more libraries for the module's tests.
function(qv_module_test_deps name)
    foreach(tt ${name}-tests ${name}-integration-tests)
        if(TARGET ${tt})
            target_link_libraries(${tt} PRIVATE ${ARGN})
        endif()
    endforeach()
endfunction()

# qv_screen_tests(<test program> <gtest filter>): the program's tests that read windows
# back from the screen run as <program>-screen, one at a time on the X server and Wine
# prefix that scripts/test.sh keeps for them (QV_WINE_SCREEN=1): on the one the other
# test programs share, another program's window can be mapped over theirs (an X server
# without a window manager puts each newly mapped window on top, whatever Windows' order
# says) and show its pixels instead. The program's own entry runs the rest.
function(qv_screen_tests program filter)
    qv_test_leave_out(${program} ${filter})
    add_test(NAME ${program}-screen COMMAND ${program} --gtest_color=no --gtest_filter=${filter})
    set_tests_properties(${program}-screen PROPERTIES LABELS wine RESOURCE_LOCK wine-screen
        ENVIRONMENT "QV_TESTDATA_DIR=${QV_TESTDATA_DIR_FOR_TESTS};QV_SOURCE_DIR=${QV_SOURCE_DIR_FOR_TESTS};QV_WINE_SCREEN=1")
endfunction()

# qv_test_leave_out(<test> <gtest filter>): the ctest entry no longer runs these tests
# (an entry of their own does): they join the entry's negative GTEST_FILTER.
function(qv_test_leave_out test filter)
    get_test_property(${test} ENVIRONMENT env)
    if(NOT env)
        set(env "")
    endif()
    if(env MATCHES "(^|;)GTEST_FILTER=-([^;]*)")
        list(REMOVE_ITEM env "GTEST_FILTER=-${CMAKE_MATCH_2}")
        set(filter "${CMAKE_MATCH_2}:${filter}")
    endif()
    set_property(TEST ${test} PROPERTY ENVIRONMENT ${env} "GTEST_FILTER=-${filter}")
endfunction()

# ---------------------------------------------------------------------------
# Build-cost settings, applied to every target of the tree once it is configured.

function(_qv_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _qv_targets_below(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target's own sources (not generated, not third-party) by absolute path: those
# outside any tests/ or testing/ folder, and those inside.
function(_qv_own_sources target out_product out_test)
    set(product "")
    set(test "")
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(src ${sources})
        if(src MATCHES "^\\$<")
            continue()  # a generator expression: resources only
        endif()
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE full)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${full}" NORMALIZE own)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${full}" NORMALIZE generated)
        if(NOT own OR generated)
            continue()
        endif()
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${full})
        if(rel MATCHES "(^|/)tests/" OR rel MATCHES "(^|/)testing/")
            list(APPEND test ${full})
        else()
            list(APPEND product ${full})
        endif()
    endforeach()
    set(${out_product} ${product} PARENT_SCOPE)
    set(${out_test} ${test} PARENT_SCOPE)
endfunction()

# kind: "test" for the test programs of qv_test_executable and for targets whose own
# sources all lie in a tests/ folder or in testing/, "product" for other targets with
# own sources, "" for third-party and source-less targets.
function(_qv_target_kind target out)
    get_target_property(type ${target} TYPE)
    get_target_property(test_program ${target} QV_TEST_PROGRAM)
    set(kind "")
    if(test_program)
        set(kind test)
    elseif(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        _qv_own_sources(${target} product_sources test_sources)
        if(product_sources)
            set(kind product)
        elseif(test_sources)
            set(kind test)
        endif()
    endif()
    set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# In a unity translation unit every file but the first is an included file, for which
# GCC warns about types in anonymous namespaces (a test's fixtures, a source's helpers)
# as it would in a header.
# A target may ask for batches of its own size (its QV_UNITY_BATCH property).
function(_qv_compile_in_unity_batches target)
    get_target_property(size ${target} QV_UNITY_BATCH)
    if(NOT size)
        set(size ${QV_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# The Windows build's half of the check that each product file carries its own
# includes (see the top of this file): the target's files are batched in the reverse of
# the host build's order.
function(_qv_batch_in_reverse target)
    get_target_property(sources ${target} SOURCES)
    list(REVERSE sources)
    set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

function(qv_apply_build_cost_settings)
    _qv_targets_below(${CMAKE_SOURCE_DIR} targets)
    foreach(target ${targets})
        _qv_target_kind(${target} kind)
        if(kind STREQUAL "test")
            target_compile_options(${target} PRIVATE ${QV_TEST_COMPILE_OPTIONS})
            if(QV_UNITY_TESTS)
                _qv_compile_in_unity_batches(${target})
                # A file from outside the tests (a fuzz target's entry point) that a test
                # program compiles in stays a translation unit of its own.
                _qv_own_sources(${target} product_sources test_sources)
                if(product_sources)
                    set_source_files_properties(${product_sources} TARGET_DIRECTORY ${target}
                        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                endif()
            endif()
        elseif(kind STREQUAL "product")
            target_compile_options(${target} PRIVATE ${QV_PRODUCT_COMPILE_OPTIONS})
            if(QV_UNITY_PRODUCT)
                _qv_compile_in_unity_batches(${target})
                if(WIN32)
                    _qv_batch_in_reverse(${target})
                endif()
            endif()
        endif()
    endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_apply_build_cost_settings)
