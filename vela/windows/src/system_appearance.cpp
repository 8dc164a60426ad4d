// The light or dark appearance told by the system's foreground colour.

#include "vela/windows/system_appearance.h"

namespace vela {

WindowAppearance appearance_from_foreground(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int weight = 2 * red + 5 * green + blue;
    return weight > 1024 ? WindowAppearance::dark : WindowAppearance::light;
}

}  // namespace vela
