# GoogleTest for both builds, the Wine runner of the Windows build, and a small support
# library that tells tests where the shared test data lives.

if(NOT BUILD_TESTING)
    return()
endif()

if(WIN32)
    # Debian's googletest package ships the sources; cross-build them like our code.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    set(QV_GTEST_LIBS gtest_main gtest gmock)
    # Only test programs use it: built like them.
    foreach(t gtest gtest_main gmock gmock_main)
        if(TARGET ${t})
            target_compile_options(${t} PRIVATE ${QV_TEST_COMPILE_OPTIONS})
        endif()
    endforeach()
    if(CMAKE_CROSSCOMPILING)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
    endif()
else()
    find_package(GTest REQUIRED)
    set(QV_GTEST_LIBS GTest::gtest_main GTest::gtest GTest::gmock)
endif()

set(QV_SOURCE_DIR_FOR_TESTS ${CMAKE_SOURCE_DIR})
if(DEFINED ENV{QV_TESTDATA_DIR})
    set(QV_TESTDATA_DIR_FOR_TESTS $ENV{QV_TESTDATA_DIR})
else()
    # The shared test data sits beside the clone; a clone made elsewhere on this
    # machine finds it at its usual place.
    get_filename_component(QV_TESTDATA_DIR_FOR_TESTS ${CMAKE_SOURCE_DIR}/../shared/testdata ABSOLUTE)
    if(NOT EXISTS ${QV_TESTDATA_DIR_FOR_TESTS} AND EXISTS /work/shared/testdata)
        set(QV_TESTDATA_DIR_FOR_TESTS /work/shared/testdata)
    endif()
endif()
if(NOT EXISTS ${QV_TESTDATA_DIR_FOR_TESTS})
    message(WARNING "no shared test data at ${QV_TESTDATA_DIR_FOR_TESTS}: set QV_TESTDATA_DIR")
endif()

add_library(qv-test-support STATIC ${CMAKE_SOURCE_DIR}/testing/src/testing.cpp
                                     ${CMAKE_SOURCE_DIR}/testing/src/model_fixture.cpp)
target_include_directories(qv-test-support PUBLIC ${CMAKE_SOURCE_DIR}/testing/include)
target_link_libraries(qv-test-support PUBLIC ${QV_GTEST_LIBS})
target_compile_options(qv-test-support PRIVATE ${QV_WARNINGS})
