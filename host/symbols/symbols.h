// The symbol file of C scripts (KX/modules/5D3_113.sym), written at boot.
#pragma once

#include <string>

namespace kxh::symbols {
const char* file_path();
// The file's text: the addresses of this host's functions, or those of the
// processor's firmware when another processor set a source.
std::string file_text();
void set_source(std::string (*text)());
}  // namespace kxh::symbols
