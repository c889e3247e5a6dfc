// The player's side of leaving that the leave flow does not hold: closing the leave summary and
// the seconds until an arena switch is allowed again. A fallen gladiator's summary cannot be
// closed, nor one whose leave is already being carried out.
//
// Screen members under their session names: leaving (the leave is being carried out), isDead
// (the leave was asked for while down), protectionEndsAt (the switch cooldown's end).
#include "arena/play/leave_rules.h"
#include "arena/session/arena_screen.h"

void ArenaScreen::closeLeaveSummary() {
    if (leaving || isDead) return;
    leaveSummaryOpen = false;
}

double ArenaScreen::switchCooldownLeft() const { return ::switchCooldownLeft(protectionEndsAt, now()); }
