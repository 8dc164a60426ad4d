# cmake -DOBJCOPY=<objcopy> -DDIR=<folder> -P StripFolder.cmake
# Removes the debug sections of every program and library in the folder.
file(GLOB_RECURSE binaries "${DIR}/*.exe" "${DIR}/*.dll")
foreach(f ${binaries})
    execute_process(COMMAND ${OBJCOPY} --strip-debug "${f}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "could not strip ${f}")
    endif()
endforeach()
