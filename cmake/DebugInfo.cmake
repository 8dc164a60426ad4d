# The programs a user runs carry no debug information: each is stripped of its debug
# sections and symbols after its link (crash reports name module and offset, which need
# neither), and both go to <program>.debug beside it in bin/, joined to it by a GNU debug
# link (gdb and objdump find it there). The Windows folder copies the stripped
# programs and never the .debug files; the whisper and ggml libraries are copied from the
# dependency cache, whose own copies keep theirs, and are stripped in the folder.

# qv_split_debug(<target>), called where the program is defined.
function(qv_split_debug target)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "no objcopy found to split the debug information of ${target}")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all
                --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
        VERBATIM)
endfunction()
