/*
 * Looks up raw words and relocations by section index and offset, reporting a missing one by an
 * empty result instead of an error.
 */
#include "shared/records/image.h"

namespace kx::records {

std::optional<uint64_t> Image::word_at(uint32_t sec, uint64_t off, unsigned bytes) const {
    if (sec >= sections.size())
        return std::nullopt;
    const Section& s = sections[sec];
    if (!bytes)
        bytes = word;
    // Subtracting after the first test keeps a huge offset from wrapping.
    if (off > s.size || bytes > s.size - off)
        return std::nullopt;
    if (!s.data)
        return 0u;
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; i++)
        v |= uint64_t(s.data[off + i]) << (8 * i);
    return v;
}

const Fixup* Image::fixup_at(uint32_t sec, uint64_t off) const {
    auto it = fixups.find({sec, off});
    return it == fixups.end() ? nullptr : &it->second;
}

}  // namespace kx::records
