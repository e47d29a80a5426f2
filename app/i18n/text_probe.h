#pragma once

namespace bexel {

// Under BEXEL_TEST_TEXTS=1 (or =FILE), writes the texts of each window, menu and screen as it
// shows to stderr (or appends them to FILE), one "bexel: text NAME=TEXT" line per named widget or
// menu item (NAME.placeholder, NAME.toolTip and NAME.accessibleName for those; "action" names an
// unnamed menu item), so the GUI tests can read what the program shows.
void installTextProbe();

}  // namespace bexel
