// kxhost's overlay: the shared one (machine/overlay), named in kxhost's own
// namespace for its facilities.
#pragma once

#include "machine/overlay/overlay.h"

namespace kxh {
namespace overlay = kx::overlay;
}
