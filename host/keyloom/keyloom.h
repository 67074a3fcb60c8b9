// The text entry as front ends drive it besides the camera's buttons: a
// keyboard's characters. Frame thread only, like the buttons.
#pragma once

namespace kxh::keyloom {
// An entry is open and takes the keys.
bool entry_open();
// A typed character replaces the one under the cursor (or adds one at the
// end) and the cursor moves on; characters the entry cannot hold are ignored.
void type_char(char ch);
// Backspace: the character before the cursor goes.
void erase_back();
}  // namespace kxh::keyloom
