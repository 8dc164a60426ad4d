# The QR-code encoder: Debian's library on Linux; on Windows its C++ source, fetched
# from Debian's source package by scripts/fetch-qrcodegen.sh and built like our code.
if(WIN32)
    execute_process(
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-qrcodegen.sh
        OUTPUT_VARIABLE _qv_qr_out
        RESULT_VARIABLE _qv_qr_rc
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _qv_qr_rc EQUAL 0)
        message(FATAL_ERROR "the qrcodegen source could not be fetched (scripts/fetch-qrcodegen.sh)")
    endif()
    string(REGEX REPLACE ".*\n" "" _qv_qr_dir "${_qv_qr_out}")
    set(_qv_qr_stage ${CMAKE_BINARY_DIR}/third_party/qrcodegen)
    file(COPY ${_qv_qr_dir}/qrcodegen.cpp ${_qv_qr_dir}/qrcodegen.hpp DESTINATION ${_qv_qr_stage})
    add_library(qv-qrcodegen STATIC ${_qv_qr_stage}/qrcodegen.cpp)
    target_include_directories(qv-qrcodegen SYSTEM PUBLIC ${_qv_qr_stage})
else()
    find_path(QV_QRCODEGEN_INCLUDE qrcodegen.hpp PATH_SUFFIXES qrcodegen REQUIRED)
    find_library(QV_QRCODEGEN_LIB NAMES libqrcodegencpp.a qrcodegencpp REQUIRED)
    add_library(qv-qrcodegen INTERFACE)
    target_include_directories(qv-qrcodegen SYSTEM INTERFACE ${QV_QRCODEGEN_INCLUDE})
    target_link_libraries(qv-qrcodegen INTERFACE ${QV_QRCODEGEN_LIB})
endif()
