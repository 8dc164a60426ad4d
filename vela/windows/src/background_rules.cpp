// The accent state and the backdrop type each background appearance applies.

#include "vela/windows/background_rules.h"

namespace vela {

BackgroundTreatment background_treatment(WindowBackgroundAppearance appearance) {
    switch (appearance) {
        case WindowBackgroundAppearance::opaque:
            return {.accent_state = 0};  // disabled
        case WindowBackgroundAppearance::transparent:
            return {.accent_state = 2};  // transparent gradient
        case WindowBackgroundAppearance::blurred:
            return {.accent_state = 4};  // acrylic blur behind
        case WindowBackgroundAppearance::system_backdrop:
            return {.backdrop_type = 2};  // main window
        case WindowBackgroundAppearance::tabbed_backdrop:
            return {.backdrop_type = 4};  // tabbed window
    }
    return {};
}

}  // namespace vela
