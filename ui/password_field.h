#pragma once
// What the player types into a password field stays out of the log for the rest of the run,
// wherever the server may send it back.
#include <string>

// Called right after a password field's input item, every frame it is drawn. Once the player
// leaves the field (by Enter, a click elsewhere, Tab), the text typed into it is hidden in every
// later log line (hideTypedSecret). What it held along the way is not: each shorter beginning of
// the password would blot out single letters everywhere.
void notePasswordField(const std::string& text);
