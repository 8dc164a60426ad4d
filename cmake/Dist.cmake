# build/windows/dist: the folder a user copies to Windows. The programs, the whisper
# and ggml DLLs beside them, and the CPU plug-ins in ggml/cpu.
set(QV_DIST ${CMAKE_BINARY_DIR}/dist)
add_custom_target(dist ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${QV_DIST}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_DIST}/ggml/cpu
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvane> $<TARGET_FILE:qv-stt-program> ${QV_DIST}
    COMMAND ${CMAKE_COMMAND} -E copy ${QV_WHISPER_DLLS} ${QV_DIST}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${QV_GGML_DIR}/cpu ${QV_DIST}/ggml/cpu
    DEPENDS tolvane qv-stt-program
    COMMENT "Assembling the Windows folder in ${QV_DIST}"
    VERBATIM)
