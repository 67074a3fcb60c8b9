// The record reader's view of an ARM relocatable module.
#pragma once

#include "shared/records/image.h"
#include "arm/elf/elf32.h"

namespace kx::check {
// Pointers into f's bytes: f must outlive the image.
records::Image arm_image(const elf::File& f);
}
