# Included after each project() of the whisper.cpp build for Windows: ggml looks for
# its plug-ins as ggml-*.dll and the programs load whisper.dll, so the "lib" prefix
# that CMake gives MinGW libraries by default has to go.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
