#pragma once
// The message panel a window start that cannot go on shows before it ends: the user started
// the program from the desktop and would otherwise see nothing at all.
#include <string>

namespace vosterly::window {

// Shows an error panel titled "Vosterly" with `headline` and `detail` and waits until the user
// closes it. GTK must be initialised.
void show_start_refusal_panel(const std::string& headline, const std::string& detail);

}  // namespace vosterly::window
