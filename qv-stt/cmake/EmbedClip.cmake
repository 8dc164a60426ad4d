# Writes a C++ source that holds the bytes of INPUT as the calibration clip.
# cmake -DINPUT=<wav> -DOUTPUT=<cpp> -P EmbedClip.cmake
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _length)
math(EXPR _bytes "${_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _list "${_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" _list "${_list}")
file(WRITE ${OUTPUT} "// Made by EmbedClip.cmake from the calibration clip; do not edit.\n"
    "#include \"qv-stt/probe.h\"\n\n"
    "namespace {\nconst unsigned char clip_bytes[${_bytes}] = {\n${_list}\n};\n}  // namespace\n\n"
    "std::string_view qv::stt::calibration_clip() {\n"
    "    return {reinterpret_cast<const char*>(clip_bytes), sizeof(clip_bytes)};\n}\n")
