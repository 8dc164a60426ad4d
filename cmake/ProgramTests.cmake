# The programs as a user meets them: their standard output, byte for byte, read
# through a pipe (under Wine on the Windows build, whose own messages go to stderr).
if(NOT BUILD_TESTING)
    return()
endif()

if(WIN32)
    set(_qv_run ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
    set(_qv_label wine)
else()
    set(_qv_run "")
    set(_qv_label integration)
endif()

function(qv_program_output_test name expected)
    add_test(NAME ${name}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/expect-stdout.sh ${expected} ${_qv_run} ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS ${_qv_label})
endfunction()

qv_program_output_test(tolvane-version ${CMAKE_SOURCE_DIR}/resources/expected/tolvane-version.txt
    $<TARGET_FILE:tolvane> --version)
qv_program_output_test(tolvane-help ${CMAKE_SOURCE_DIR}/resources/expected/tolvane-help.txt
    $<TARGET_FILE:tolvane> --help)
qv_program_output_test(qv-stt-version ${CMAKE_SOURCE_DIR}/resources/expected/qv-stt-version.txt
    $<TARGET_FILE:qv-stt-program> --version)

# The checks below read files, scripts and the dependency cache, which no sanitizer
# changes: the ordinary build runs them, the sanitizer build leaves them out.
if(QV_SANITIZE)
    return()
endif()

# The README's "What this build does not do" names only messages the program still has;
# the check itself finds a message that was never there.
if(NOT WIN32)
    add_test(NAME readme-messages COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/checks/readme_messages.py)
    add_test(NAME readme-messages-stale
        COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/checks/readme_messages.py
                ${CMAKE_SOURCE_DIR}/scripts/checks/testdata/readme-stale.md)
    set_tests_properties(readme-messages-stale PROPERTIES
        PASS_REGULAR_EXPRESSION "FAIL: the program no longer has 'this message was never[^']*', which readme-stale.md names\n3 found, 1 missing")
    set_tests_properties(readme-messages readme-messages-stale PROPERTIES LABELS unit)
endif()

# The dependency build: the cache is answered from, and a tampered source is refused.
if(NOT QV_WHISPER_PREFIX)
    add_test(NAME whisper-cache-reused
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/checks/whisper-cache-reused.sh ${_qv_whisper_target}
                ${QV_WHISPER_CPU_VARIANTS} ${_qv_whisper_prefix})
    set_tests_properties(whisper-cache-reused PROPERTIES LABELS integration)
endif()
if(NOT WIN32)
    # The programs the start command runs carry no debug information either.
    add_test(NAME program-debug
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/checks/dist-debug.sh $<TARGET_FILE_DIR:tolvane> $<TARGET_FILE_DIR:tolvane>
                $<TARGET_FILE_NAME:tolvane> $<TARGET_FILE_NAME:qv-stt-program>)
    set_tests_properties(program-debug PROPERTIES LABELS integration ENVIRONMENT QV_OBJDUMP=objdump)
    add_test(NAME whisper-integrity COMMAND ${CMAKE_SOURCE_DIR}/scripts/checks/whisper-integrity.sh)
    set_tests_properties(whisper-integrity PROPERTIES LABELS integration)
else()
    # The folder a user copies to Windows needs nothing but Windows itself.
    add_test(NAME dist-imports COMMAND ${CMAKE_SOURCE_DIR}/scripts/checks/dist-imports.sh ${CMAKE_BINARY_DIR}/dist)
    set_tests_properties(dist-imports PROPERTIES LABELS integration)
    # ... and carries no debug information, which stays beside the build.
    add_test(NAME dist-debug
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/checks/dist-debug.sh ${CMAKE_BINARY_DIR}/dist $<TARGET_FILE_DIR:tolvane>)
    set_tests_properties(dist-debug PROPERTIES LABELS integration)
    # ... and names no folder of the machine that built it: not the source or build tree,
    # nor the cache whisper.cpp is built in.
    get_filename_component(_qv_whisper_cache ${_qv_whisper_prefix} DIRECTORY)
    add_test(NAME dist-paths
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/checks/dist-paths.sh ${CMAKE_BINARY_DIR}/dist
                ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${_qv_whisper_cache})
    set_tests_properties(dist-paths PROPERTIES LABELS integration)
endif()
