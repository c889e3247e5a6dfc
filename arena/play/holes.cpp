// Holes: a while after arrival they open; a gladiator who walks onto one (or clicks it) falls
// into another arena without leaving the screen, and arrives where it stood when it fell.
#include "arena/play/holes.h"

#include "app/app_context.h"
#include "arena/session/arena_screen.h"

#include <algorithm>
#include <cmath>
#include <random>

bool holeAt(const ArenaDecor& e, float x, float z) {
    if (!e.isHole) return false;
    const float size = e.scale > 0 ? e.scale : 1.0f;
    return std::hypot(e.posX - x, e.posZ - z) <= std::max(size, 0.5f) * 0.5f;
}

const ArenaDecor* holeAt(const std::vector<ArenaDecor>& decor, float x, float z) {
    for (const ArenaDecor& e : decor)
        if (holeAt(e, x, z)) return &e;
    return nullptr;
}

namespace {

std::mt19937& holeRandom() {
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

} // namespace

const ArenaDecor* ArenaScreen::decorHoleAt(float x, float z) {
    refreshDecorGrid();
    for (const uint32_t i : decorGrid.holes())
        if (holeAt(decor[i], x, z)) return &decor[i];
    return nullptr;
}

void ArenaScreen::startHoleTimer() {
    holeTimerStart = now();
    holesOpenAt = holeTimerStart + std::clamp(holeOpenSec, 5.0, 3600.0);
}

bool ArenaScreen::wearsHalloweenHelm() const {
    return halloweenHelmWorn && (halloweenHelmAdmin || (halloweenEvent && halloweenHelm));
}

void ArenaScreen::requestHoleByClick(float x, float z) {
    standingOnHole = false;
    if (!holeOpen) return;
    if (const ArenaDecor* hole = decorHoleAt(x, z)) {
        standingOnHole = true;
        moveTargetX = hole->posX;
        moveTargetZ = hole->posZ;
        clickMoveActive = true;
    }
}

void ArenaScreen::travelThroughHole() {
    if (!standingOnHole || holeTravelStarted || !holeOpen || switchInProgress || leaveSummaryOpen) return;
    if (!decorHoleAt(playerX, playerZ)) return; // the request stays until the gladiator is on it
    const int32_t current = app->session.arenaId;
    // An arena the server named for this hole wins over the random pick and needs no list.
    const bool targeted = holeTargetArena > 0 && holeTargetArena != current;
    if (targeted || (arenaListLoaded && arenaListArenaId == current)) {
        const int32_t chosen = targeted ? holeTargetArena
                                        : chooseHoleArena(joinableArenaIds, current, previousArenaId, [](size_t n) {
                                              return std::uniform_int_distribution<size_t>(0, n - 1)(holeRandom());
                                          });
        if (chosen > 0 && chosen != current) {
            recordHoleExit();
            holeTravelStarted = true;
            resetProtection();
            softSwitchArena(chosen);
        }
        return;
    }
    // No list for this arena yet: its reply comes back here.
    if (!arenaListBusy) loadArenaList();
}

void ArenaScreen::recordHoleExit() {
    SessionState& s = app->session;
    s.arrivalPending = true;
    s.arrivalExact = true;
    s.arrivalX = playerX;
    s.arrivalZ = playerZ;
    s.arrivalAngle = playerYaw;
}

bool ArenaScreen::placeAtSpawn() {
    SessionState& s = app->session;
    if (!s.arrivalPending) return false;
    if (s.arrivalExact) {
        playerX = s.arrivalX;
        playerZ = s.arrivalZ;
        playerYaw = s.arrivalAngle;
    }
    clickMoveActive = false;
    s.arrivalPending = s.arrivalExact = false;
    lingerIgnoreUntil = now() + 4.0;
    return true;
}
