# build/windows/dist: the folder a user copies to Windows. The programs, the whisper
# and ggml DLLs beside them, and the CPU plug-ins in ggml/cpu, all without debug
# information (the programs' own is kept in bin/, see DebugInfo.cmake).
set(QV_DIST ${CMAKE_BINARY_DIR}/dist)
add_custom_target(dist ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${QV_DIST}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_DIST}/ggml/cpu
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvane> $<TARGET_FILE:qv-stt-program> ${QV_DIST}
    COMMAND ${CMAKE_COMMAND} -E copy ${QV_WHISPER_DLLS} ${QV_DIST}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${QV_GGML_DIR}/cpu ${QV_DIST}/ggml/cpu
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DDIR=${QV_DIST} -P ${CMAKE_CURRENT_LIST_DIR}/StripFolder.cmake
    DEPENDS tolvane qv-stt-program
    COMMENT "Assembling the Windows folder in ${QV_DIST}"
    VERBATIM)
