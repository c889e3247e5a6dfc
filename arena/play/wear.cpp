// Weapon and armour wear on the screen: the local durability falls at once, the web back end is
// told in batches ("weapon_decay" 1.2 s after a point fell, "armor_decay" every fifth hit taken).
//
// Screen member under its session name: weaponWornOutAt (the last worn-weapon notice).
#include "arena/play/weapon_wear.h"
#include "arena/session/arena_screen.h"
#include "ui/localization.h"

void ArenaScreen::countWeaponWear() {
    const WeaponWearResult r =
        ::countWeaponWear(weaponWearHits, weaponDurability, weaponDecayDueAt, thrownHit, hasSpearEquipped(), now());
    if (!r.pointLost) return;
    for (ArenaWeapon& w : weapons)
        if (w.slot == activeWeaponSlot) w.durability = weaponDurability;
}

bool ArenaScreen::weaponWornOut() {
    if (thrownHit) return false;
    for (const ArenaWeapon& w : weapons)
        if (w.slot == activeWeaponSlot) {
            if (w.durability < 1) weaponDurability = 0;
            break;
        }
    if (weaponDurability >= 1) return false;
    if (wornNoticeDue(now(), weaponWornOutAt)) {
        addCombatText(playerX, 0, playerZ, tr("arena.weaponWorn"), 0xff0066ffu, 18.0f);
        if (socket.state == 2) socket.send(Json{{"t", "combat_stats_refresh"}});
    }
    return true;
}

void ArenaScreen::postWeaponDecay(int switchTo) {
    weaponDecayDueAt = 0;
    weaponDecayInFlight = true;
    postRequest("gameloop.php", Json{{"action", "weapon_decay"}}, [this, switchTo](const Json&, const HttpResponse&) {
        // Whatever the answer: the server's figure comes back with the combat refresh.
        weaponDecayInFlight = false;
        if (socket.state == 2) socket.send(Json{{"t", "combat_stats_refresh"}});
        int32_t slot = switchTo;
        if (slot <= 0) {
            slot = queuedWeaponSlot;
            queuedWeaponSlot = 0;
            if (slot <= 0) return;
        }
        if (slot != activeWeaponSlot) switchWeapon(slot);
    });
}

void ArenaScreen::noteArmorWear() {
    if (countArmorWear(armorWearHits)) postRequest("gameloop.php", Json{{"action", "armor_decay"}}, nullptr);
}
