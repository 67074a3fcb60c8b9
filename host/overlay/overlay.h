// kxhost's overlay: the shared one (shared/overlay), named in kxhost's own
// namespace for its facilities.
#pragma once

#include "shared/overlay/overlay.h"

namespace kxh {
namespace overlay = kx::overlay;
}
