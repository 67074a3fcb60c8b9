// The record reader's view of a desktop module (an x86-64 ELF shared object),
// read from the file without loading it.
#pragma once

#include <string>

#include "shared/records/image.h"

namespace kxh::loader {
// Section data points into d, which must outlive the image; false with a reason
// when the file is damaged.
bool desktop_image(const std::string& d, kx::records::Image* image, std::string* error);
}  // namespace kxh::loader
