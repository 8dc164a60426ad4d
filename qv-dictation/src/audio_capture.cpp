// The names of the sample formats, and the sample format each kind of data callback takes,
// found by the callback variant's index.

#include "qv-dictation/audio_capture.h"

namespace qv::dictation {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I24:
            return "I24";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            break;
    }
    return "F64";
}

SampleFormat callback_format(const InputBlockCallback& callback) {
    static constexpr SampleFormat by_index[] = {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32,
                                                SampleFormat::U8, SampleFormat::U16};
    static_assert(std::size(by_index) == std::variant_size_v<InputBlockCallback>);
    return by_index[callback.index()];
}

}  // namespace qv::dictation
