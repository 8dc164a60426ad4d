#pragma once
// A copy of a whisper test model made bigger than the program's floor for a model file
// that is not in the catalogue (more than 1,000,000 bytes), so that the program finds it
// in a models folder. The file ends with its vocabulary (the test models carry no
// weights): the last vocabulary entry's text is lengthened, which leaves every other
// part where the loader looks for it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::testing {

// Writes the lengthened copy of `model` to `out`, at least `min_bytes` long. Empty on
// success, else what was wrong with the model file.
std::string write_lengthened_model(const std::filesystem::path& model, const std::filesystem::path& out,
                                   std::uint64_t min_bytes = 1'000'001);

}  // namespace qv::testing
