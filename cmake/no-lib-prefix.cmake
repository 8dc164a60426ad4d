# Included after each project() of the whisper.cpp build for Windows: ggml looks for
# its plug-ins as ggml-*.dll and the programs load whisper.dll, so the "lib" prefix
# that CMake gives MinGW libraries by default has to go.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
# And the DLLs a user copies name no folder of the machine that built them: the file
# names of ggml's messages and asserts are relative to the source tree, not to the
# folder of the cache the build runs in. (Only the Windows build's cache entry changes.)
if(CMAKE_CURRENT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
    add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/= -fmacro-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()
