// No native orb window outside Windows.

#include "qv-shell/orb_native_style.h"

namespace qv::shell {

void apply_orb_native_style(void*) {}

}  // namespace qv::shell
