# One function per kind of target, so that a module's CMakeLists.txt stays a few lines
# and a new source or test file needs no edit anywhere.
#
# Module layout:
#   include/<module>/...        public headers
#   src/*.cpp                   portable sources
#   src/posix/*.cpp             Linux only
#   src/win/*.cpp               Windows only
#   tests/*.cpp                 portable unit tests          (Linux: unit, Windows: wine)
#   tests/posix/*.cpp           Linux-only unit tests        (unit)
#   tests/win/*.cpp             Windows-only tests           (wine)
#   tests/integration/*.cpp     portable integration tests   (Linux: integration, Windows: wine)
#   tests/integration/posix/*.cpp  Linux-only integration tests (integration)
#   tests/integration/win/*.cpp    Windows-only integration tests (wine)

set(QV_WARNINGS -Wall -Wextra -Werror)

function(qv_platform_sources out dir)
    file(GLOB portable CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(WIN32)
        file(GLOB specific CONFIGURE_DEPENDS ${dir}/win/*.cpp)
    else()
        file(GLOB specific CONFIGURE_DEPENDS ${dir}/posix/*.cpp)
    endif()
    set(${out} ${portable} ${specific} PARENT_SCOPE)
endfunction()

# qv_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
function(qv_module name)
    cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    qv_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_compile_options(${name} PRIVATE ${QV_WARNINGS})
        target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    else()
        # A module with headers only, so far.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS})
    endif()
    if(BUILD_TESTING)
        qv_module_tests(${name})
    endif()
endfunction()

function(qv_test_executable target label)
    set(sources ${ARGN})
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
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
        endif()
    else()
        file(GLOB unit_posix CONFIGURE_DEPENDS ${t}/posix/*.cpp)
        file(GLOB integ_posix CONFIGURE_DEPENDS ${t}/integration/posix/*.cpp)
        qv_test_executable(${name}-tests unit ${unit} ${unit_posix})
        qv_test_executable(${name}-integration-tests integration ${integ} ${integ_posix})
        foreach(tt ${name}-tests ${name}-integration-tests)
            if(TARGET ${tt})
                target_link_libraries(${tt} PRIVATE ${name})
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
