/*
 * Checks the interface's translations from two sides. The fixture tests switch the global language
 * with setLanguage and look at what tr returns for known, unknown, empty and null keys. The table
 * tests walk uiTextRows directly, whatever the language, and check that the rows are complete,
 * unique, readable and consistent in their placeholders. Both sides rely on one language order, in
 * which German is index 0 and also the fallback. A new key or a changed wording therefore usually
 * needs an edit here as well as in the table.
 */
#include "ui/localization.h"

#include "text_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The position of a code is its language index and also its column in a row's texts, so "tr" at
// position 3 goes with text[3]. Reordering this list without the table would compare texts with
// the wrong language. Loops here run up to kLanguageCount and index this array, so it needs at
// least that many entries.
const char* const kLanguages[] = {"de", "en", "es", "tr", "fr", "ru"};

// Every key the interface asks for; a key missing here or in the table is a label that
// would show its raw key.
const char* const kExpectedKeys[] = {
    "login.user", "login.paste", "login.copy", "login.pass", "login.totp", "login.remember", "login.login",
    "login.steam", "login.steamNeed", "login.steamFail", "login.steamOff", "login.steamUnlinked",
    "login.steamWait", "login.wait", "login.reg", "login.regTitle", "login.email", "login.pass2",
    "login.agb", "login.agbLink", "login.create", "login.toLogin", "login.agbNeed", "login.passMismatch",
    "login.fill", "login.cta", "login.promoH", "login.promo", "login.navReg", "login.navHelp",
    "login.navEvent", "login.eventTitle", "login.eventBody", "login.eventNoch", "login.eventDays",
    "login.eventHrs", "login.eventMin", "login.eventHide", "login.eventOk", "login.eventReg", "login.shots",
    "login.forgot", "login.imprint", "login.terms", "login.privacy",
    "support.title", "support.type", "support.pick", "support.typeHint", "support.user", "support.id",
    "support.idHint", "support.email", "support.desc", "support.code", "support.new", "support.enter",
    "support.codeHint", "support.send", "support.back", "support.sent", "support.fail", "support.t.account",
    "support.t.payment", "support.t.bug", "support.t.player", "support.t.other",
    "nav.lager", "nav.markt", "nav.liga", "nav.bank", "nav.kata", "nav.rank", "nav.editor", "nav.admin",
    "nav.logout",
    "hdr.user", "hdr.rank", "hdr.silver", "hdr.gold", "hdr.none", "hdr.new", "hdr.write", "hdr.help",
    "arena.soundOn", "arena.soundOff", "arena.settings", "arena.language", "arena.clientVer",
    "arena.updateMsg", "arena.goldGot", "arena.silverGot", "arena.jackGot", "arena.spGot",
    "arena.weaponFail", "arena.weaponWorn", "arena.lion", "arena.bear", "arena.chatToggle", "arena.exit",
    "arena.skill", "arena.durability", "arena.stock", "arena.hide", "arena.show", "arena.list",
    "arena.vendor", "arena.vendorClosed", "arena.vendorClosedHint", "arena.events", "arena.eventCal",
    "arena.noEvents", "arena.eventActive", "arena.eventPlanned", "arena.eventLive", "arena.eventPlan",
    "arena.noEventDay", "arena.calHint", "arena.maintKick", "arena.platinSet", "arena.setBonus",
    "arena.platinTotal", "arena.platinOn", "arena.platinOff", "arena.platinLoot", "arena.current",
    "arena.safe", "arena.chat", "arena.players", "arena.block", "arena.tabWorld", "arena.tabClan",
    "arena.tabPn", "arena.rosterMembers", "arena.rosterTeam", "arena.rosterClanTitle", "arena.rosterEmpty",
    "arena.rosterTeamEmpty", "arena.rosterOnline", "arena.rosterOffline", "arena.rosterChief",
    "arena.rosterCo", "arena.rosterAdmin", "arena.rosterMod", "arena.rosterChatmod", "arena.rosterErr",
    "arena.rosterNet", "arena.msg", "arena.msgClan", "arena.msgAt", "arena.needAt", "arena.noClan",
    "arena.noConn", "arena.pmSet", "arena.system", "arena.nowSp", "arena.needSp", "arena.needMax",
    "arena.jackpot", "arena.enemies", "arena.gold", "arena.dust", "arena.tin", "arena.poison", "arena.fire",
    "arena.goldDust", "arena.available", "arena.active", "arena.hits", "arena.noDust", "arena.dustPerm",
    "arena.ultraWide", "arena.tabGfx", "arena.tabArena", "arena.tabPad", "arena.tabKeys", "arena.keyMinimap",
    "arena.keyArenas", "arena.keyClanVoice", "arena.keyRecord", "arena.keyMove", "arena.keyForward",
    "arena.keyBack", "arena.keyLeft", "arena.keyRight", "arena.keyAttack", "arena.keyActions",
    "arena.keySkill", "arena.keyBar", "arena.keyChat", "arena.keyVendor", "arena.keySlots", "arena.keySlot",
    "arena.keyAlloy", "arena.keySlot10", "arena.keyShortcuts", "arena.recOn", "arena.recSaved",
    "arena.recFail", "arena.keySpace", "arena.keyCtrl", "arena.clanVoice", "arena.clanVoiceHint",
    "arena.clanVoiceVol", "arena.voiceMic", "arena.voiceOut", "arena.voiceDefault", "arena.voiceTitle",
    "arena.voiceHold", "arena.voiceTalk", "arena.voiceReady", "arena.voiceNoClan", "arena.voiceNoMic",
    "arena.voiceYou", "arena.keyWait", "arena.keyHint", "arena.padNone", "arena.padOn", "arena.padHint",
    "arena.padWait", "arena.padConfirm", "arena.padCancel", "arena.padAttack", "arena.padSkill",
    "arena.padChat", "arena.padSettings", "arena.padVendor", "arena.padArenas", "arena.padVoice",
    "arena.padRecord", "arena.padBar", "arena.padItemHold", "arena.padWeapons", "arena.padItems",
    "arena.padItemHow", "arena.padNext", "arena.padPrev", "arena.padConnected", "arena.objVis",
    "arena.transparent", "arena.visible", "arena.objVisPct", "arena.noSp", "arena.hideWeather",
    "arena.hideUpperWall", "arena.hideOutDmg", "arena.hideInDmg", "arena.hideBlood", "arena.perfMode",
    "arena.sysTitle", "arena.sysCores", "arena.sysOs", "arena.sysLoad", "arena.hudTitle", "arena.hudPing",
    "arena.hudFrame", "arena.hudCpu", "arena.hudRam", "arena.hudGpu", "arena.hudGpuTemp", "arena.hudVram",
    "arena.lowHealthDesat", "arena.hpBar", "arena.hpBarPct", "arena.durBar", "arena.hideTitles",
    "arena.hideLogo", "arena.chatFont", "arena.chatSmall", "arena.chatLarge", "arena.chatFontPx",
    "arena.minimap", "arena.minimapPct", "arena.chatWin", "arena.chatWinPct", "arena.noOffers",
    "arena.loading", "arena.buy", "arena.gfx", "arena.gfxLegend", "arena.gfxUltra", "arena.gfxHigh",
    "arena.gfxMid", "arena.gfxLow", "arena.gfxVlow", "arena.now", "arena.restart", "arena.fps",
    "arena.raytracing", "arena.raytracingHint", "arena.raytracingUnavailable", "arena.floor", "arena.dark",
    "arena.bright", "arena.floorPct", "arena.dustTitle", "arena.cancel", "arena.save", "arena.search",
    "arena.refresh", "arena.colName", "arena.colAuthor", "arena.colClan", "arena.colPlayers",
    "arena.colAccess", "arena.here", "arena.pw", "arena.open", "arena.enter", "arena.checking",
    "arena.minLevel", "arena.minLevel2", "arena.pwTitle", "arena.pwFor", "arena.online", "arena.noPlayers",
    "arena.unblock", "arena.blockList", "arena.nobody", "arena.namePh", "arena.leave", "arena.fallen",
    "arena.leaveIntro", "arena.sumKills", "arena.sumCrates", "arena.sumSp", "arena.sumLost", "arena.sumGold",
    "arena.silverPre", "arena.silverPost", "arena.bonusPre", "arena.bonusPost", "arena.tipPre",
    "arena.tipPost", "arena.discIn", "arena.discSec", "arena.saving", "arena.home", "arena.fight",
    "arena.transformed", "arena.off", "arena.loggedOut", "arena.switching", "arena.toCamp", "arena.loadPre",
    "arena.loadPost", "arena.joinRenew", "arena.wsHang", "arena.wsDrop", "arena.switchFail", "arena.novice",
    "fight.noSkill", "fight.skillGone", "fight.skillReady", "fight.empty", "fight.transEnd", "fight.trans",
    "fight.transItems", "fight.transFor", "fight.missed", "fight.noEffect", "fight.paragon",
    "fight.rewardFail", "fight.wsMissing", "fight.tokenFail", "fight.rate", "fight.tooFast", "fight.tooEven",
    "fight.killLater", "fight.killToken", "fight.asleep", "fight.youSleep", "fight.netted", "fight.netBy",
    "fight.sleepBy", "fight.poison", "fight.blind", "fight.targetTrans", "fight.noRange", "fight.noItem",
    "fight.noHit", "fight.net", "fight.sleepPot", "fight.dust", "fight.blend", "fight.itemWait", "fight.sec",
    "fight.noSlot", "fight.itemCd", "fight.skillCd", "fight.durFull", "fight.tripleOff", "fight.tripleNeed",
    "fight.tripleOn", "fight.throws", "fight.tripleFail", "fight.guard", "fight.dur", "fight.spPre",
    "fight.spPost", "fight.range", "fight.scrollLion", "fight.scrollBear", "fight.fire", "fight.pickupPre",
    "fight.pickupPost", "fight.uses", "fight.skill", "fight.arenaComma", "fight.campParen", "fight.tagArena",
    "fight.tagCamp", "fight.status", "fight.noServer", "fight.noReply", "fight.leaveWait",
    "load.start", "load.device", "load.asset", "load.done", "load.wait", "load.enter", "load.welcome",
    "load.lore", "load.briefTitle", "load.briefMove", "load.briefAttack", "load.briefHint",
    "load.briefWeapons", "load.briefSpecial", "load.briefRepair", "load.briefSettings", "load.dataFail",
    "load.maint", "load.enterFail", "load.enterDeny",
    "kata.edit", "kata.battles", "kata.back", "kata.profile", "kata.changeText", "kata.userId", "kata.rank",
    "kata.duels", "kata.wins", "kata.losses", "kata.rate", "kata.enemies", "kata.deaths", "kata.silver",
    "kata.start", "kata.end", "kata.fights", "kata.kills", "kata.sp", "kata.report", "kata.killsTotal",
    "kata.killed", "kata.kickBtn", "kata.youDied", "kata.enemyName", "kata.points", "kata.weapon",
    "kata.damage", "kata.duration", "kata.sec", "kata.gold", "kata.spTotal", "kata.confirm", "kata.pickClan",
    "kata.tabOver", "kata.tabMem", "kata.tabMan", "kata.tabRe", "kata.avatar", "kata.pw", "kata.oldPw",
    "kata.newPw", "kata.savePw", "kata.mail", "kata.mailNow", "kata.mailNew", "kata.mailPw", "kata.saveMail",
    "kata.cancel", "kata.data", "kata.userCost", "kata.userLogin", "kata.userBtn", "kata.ownClan",
    "kata.found", "kata.del", "kata.membersOnly", "kata.rightsTitle", "kata.pickMember", "kata.rightsHint",
    "kata.permPay", "kata.permRel", "kata.permAccept", "kata.permKick", "kata.permTax", "kata.permInfo",
    "kata.relTitle", "kata.relPick", "kata.relWar", "kata.relAlly", "kata.relPeace", "kata.relNeutral",
    "kata.relDeclare", "kata.relClose", "kata.relEnd", "kata.relLegend", "kata.relAllies", "kata.relNoAlly",
    "kata.relPeaceT", "kata.relNoPeace", "kata.relNeutT", "kata.relNoNeut", "kata.relWars", "kata.relNoWar",
    "kata.relSince", "kata.relByYou", "kata.relWarByYou", "kata.relWarAsk", "kata.relApps", "kata.relNoApps",
    "kata.relKick", "kata.makeCo", "kata.makeOwner", "kata.saveRights", "kata.revokeCo", "kata.transferAsk",
    "kata.roleChief", "kata.roleCo", "kata.roleMember", "kata.chooseClan",
    "camp.marketKick", "camp.marketMore", "camp.marketBtn",
    "boot.browserIn", "boot.clientBusy",
    "pad.up", "pad.down", "pad.left", "pad.right", "pad.cross", "pad.circle", "pad.square", "pad.triangle",
    // The Backspace key's own name, next to the walking-backwards binding arena.keyBack.
    "arena.keyBackspace",
};

class Localization : public ::testing::Test {
protected:
    // The current language is global and outlives a test. Resetting it here also covers a test
    // that stopped at a failure, so the next one starts in German whatever ran before.
    void TearDown() override { setLanguage("de"); }
};

TEST_F(Localization, LanguageCodeSelectsIndexAndAnythingElseIsGerman) {
    struct Case {
        const char* code;
        int index;
    };
    // The first six rows are the accepted codes. The others show that a code must match whole and
    // in lower case: "RU", "ru " with a trailing blank, the prefix "e" and the longer "eng" all
    // end at index 0, as does the empty string.
    const Case cases[] = {{"de", 0}, {"en", 1}, {"es", 2}, {"tr", 3}, {"fr", 4}, {"ru", 5},
                          {"RU", 0}, {"ru ", 0}, {"", 0},   {"eng", 0}, {"e", 0},  {"xx", 0}};
    for (const Case& c : cases) {
        // Each round starts from Russian, index 5, so falling back to German is a visible change.
        // If an unknown code such as "xx" were simply ignored, the index would stay 5 and the
        // check for 0 would fail. Starting from German would hide that.
        setLanguage("ru");
        setLanguage(c.code);
        EXPECT_EQ(currentLanguageIndex(), c.index) << "code \"" << c.code << "\"";
        // The reported code has to be the one in effect, not the one asked for: after
        // setLanguage("xx") it is "de".
        EXPECT_EQ(currentLanguage(), kLanguages[c.index]) << "code \"" << c.code << "\"";
    }
}

// EXPECT_EQ on two const char* values compares addresses, not characters. The test therefore
// demands that tr hands back the very pointer it was given, not a copy with equal text. A caller
// can thus show the raw key for a missing entry, and must keep that key alive for as long as it
// uses the result.
TEST_F(Localization, UnknownKeyReturnsTheCallersOwnPointerInEveryLanguage) {
    const char* unknown = "no.such.key";
    const char* empty = "";
    for (const char* lang : kLanguages) {
        setLanguage(lang);
        EXPECT_EQ(tr(unknown), unknown) << lang;
        EXPECT_EQ(tr(empty), empty) << lang;
        // A null key is valid input and comes back as null, so a caller that may pass null has to
        // expect null in return.
        EXPECT_EQ(tr(nullptr), nullptr) << lang;
    }
}

TEST_F(Localization, KeyIsMatchedByContentNotByPointer) {
    // A local array has its own address, different from that of any literal in the table. Finding
    // "Username" through it shows that the lookup compares characters. A writable array is also
    // needed because the key is changed below.
    char key[] = "login.user";
    setLanguage("en");
    EXPECT_STREQ(tr(key), "Username");
    // The address stays the same while the content becomes "Login.user", which has no row. An
    // answer remembered by pointer would still give "Username". The expected result is the array
    // itself, which also shows that upper and lower case are distinct in keys.
    key[0] = 'L';
    EXPECT_EQ(tr(key), key);
}

TEST_F(Localization, KnownTextsInEachLanguage) {
    struct Case {
        const char* key;
        // Texts stand in the order of kLanguages. A row with too few of them still compiles and
        // leaves the rest null, and the comparison with the real text then fails. One text too
        // many is a compile error.
        const char* text[kLanguageCount];
    };
    // These are the stored texts before any formatting, so "%d%%" is expected literally. Once a
    // caller formats it with 20, for instance, it reads "20%". Blanks count as well: in
    // "fight.spPost" the French text starts with a blank before the percent sign and the other
    // five do not.
    const Case cases[] = {
        {"login.user", {"Benutzername", "Username", "Usuario", "Kullanıcı adı", "Nom d'utilisateur", "Имя пользователя"}},
        {"login.eventBody",
         {"Neue Spieler können mit diesem Event schneller im Level aufsteigen, erhaltet im Kampf %d%% mehr SP.",
          "New players can level up faster with this event and gain %d%% more SP in combat.",
          "Los jugadores nuevos suben de nivel más rápido con este evento y obtienen un %d%% más de SP en combate.",
          "Yeni oyuncular bu etkinlikle daha hızlı seviye atlar ve savaşta %d%% daha fazla SP kazanır.",
          "Les nouveaux joueurs montent de niveau plus vite grâce à cet événement et gagnent %d%% de SP en plus au "
          "combat.",
          "Новые игроки с этим событием быстрее растут в уровне и получают в бою на %d%% больше SP."}},
        // Fragments keep their blanks: callers join them with numbers.
        {"arena.spGot",
         {" Siegespunkte erhalten", " victory points received", " puntos de victoria recibidos", " zafer puanı alındı",
          " points de victoire reçus", " очков победы получено"}},
        // Coin texts follow the amount and a blank the caller puts in.
        {"arena.goldGot", {"Gold erhalten!", "Gold received !", "¡Oro recibido!", "Altın alındı!", "Or reçu !", "Золото получено!"}},
        {"fight.spPost", {"% (30 Min)", "% (30 min)", "% (30 min)", "% (30 dk)", " % (30 min)", "% (30 мин)"}},
        {"arena.restart",
         {"  (Schatten/MSAA gelten nach Neustart)", "  (shadows/MSAA apply after restart)", "  (sombras/MSAA tras reiniciar)",
          "  (gölgeler/MSAA yeniden başlatınca)", "  (ombres/MSAA après redémarrage)", "  (тени/MSAA после перезапуска)"}},
        // arena.keyBack names the walking-backwards binding; the Backspace key has its own row.
        {"arena.keyBack", {"Rückwärts", "Back", "Atrás", "Geri", "Reculer", "Назад"}},
        {"arena.keyBackspace", {"Rücktaste", "Backspace", "Retroceso", "Geri tuşu", "Retour arrière", "Backspace"}},
        {"arena.keyCtrl", {"Strg", "Ctrl", "Ctrl", "Ctrl", "Ctrl", "Ctrl"}},
        {"boot.clientBusy",
         {"Dieser Account ist bereits im Client angemeldet.", "This account is already signed in on the client.",
          "Esta cuenta ya está conectada en el cliente.", "Bu hesap istemcide zaten açık.",
          "Ce compte est déjà connecté dans le client.", "Этот аккаунт уже открыт в клиенте."}},
        {"pad.cross", {"Kreuz", "Cross", "Cruz", "Çarpı", "Croix", "Крест"}},
        {"fight.leaveWait",
         {"Im Kampf — du kannst 2 Sekunden nach dem letzten Treffer gehen", "In combat — you can leave 2 seconds after the last hit",
          "En combate: puedes salir 2 segundos después del último golpe", "Savaştasın — son vuruştan 2 saniye sonra ayrılabilirsin",
          "En combat — tu peux partir 2 secondes après le dernier coup", "В бою — можно уйти через 2 секунды после последнего удара"}},
    };
    for (const Case& c : cases)
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            // The language is switched for each text because tr takes only a key and answers in
            // the current language. A mismatch does not end the loop, so one run reports all wrong
            // texts with their key and language.
            setLanguage(kLanguages[lang]);
            EXPECT_STREQ(tr(c.key), c.text[lang]) << c.key << " in " << kLanguages[lang];
        }
}

// The arena's texts in English, as the players read them; "arena.noSp" above all, whose box stops
// SP from enemies and crates rather than hiding a display. Fragments keep the blanks their callers
// join them by.
TEST_F(Localization, ArenaTextsInEnglish) {
    // Many rows are halves of a sentence around a number, and their blanks and brackets have to
    // fit together. With 10 in between, "arena.silverPre" and "arena.silverPost" give "Silver
    // total (incl. +10% bonus):". With 30, the two "fight.pickup" texts give " (pickup): active
    // now (30s). Camp ability: Space." Trimming a blank or moving a bracket in one half breaks the
    // joined line, so both halves are changed together.
    const struct {
        // Several keys share one English text, such as "arena.now" and "arena.nowSp" with
        // "Current: ". They are still separate rows, and each is looked up by its own key. Five
        // keys also appear in KnownTextsInEachLanguage: "arena.spGot", "arena.goldGot",
        // "arena.restart", "arena.keyCtrl" and "fight.leaveWait". A new English wording for one of
        // them has to be entered in both tests.
        const char* key;
        // The comparison is byte for byte, so look-alike punctuation matters. "arena.keyWait" ends
        // in the single character "…", while "arena.saving" ends in a blank and three separate
        // dots. Long dashes are likewise not interchangeable with hyphens.
        const char* text;
    } cases[] = {
        {"arena.active", "Active: "},
        {"arena.available", "Available: "},
        {"arena.bear", "Bear companion"},
        {"arena.bonusPost", "% bonus:"},
        {"arena.bonusPre", "of which +"},
        {"arena.cancel", "CANCEL"},
        {"arena.chatFont", "CHAT FONT SIZE"},
        {"arena.chatLarge", "Large"},
        {"arena.chatSmall", "Small"},
        {"arena.chatWin", "CHAT WINDOW"},
        {"arena.clanVoice", "Clan voice chat"},
        {"arena.clanVoiceHint", "Off until you enable it here. The microphone runs only while the key is held."},
        {"arena.clanVoiceVol", "Volume"},
        {"arena.current", "CURRENT"},
        {"arena.discIn", "Disconnect in "},
        {"arena.discSec", " Sec."},
        {"arena.dust", "SELECT DUST"},
        {"arena.dustPerm", "Keep dust active"},
        {"arena.dustTitle", "DUST"},
        {"arena.enemies", "Enemies "},
        {"arena.eventActive", "Active now"},
        {"arena.eventLive", "live"},
        {"arena.eventPlan", "planned"},
        {"arena.eventPlanned", "Planned events"},
        {"arena.events", "EVENTS"},
        {"arena.fallen", "YOU HAVE FALLEN"},
        {"arena.fight", "CONTINUE FIGHTING"},
        {"arena.fire", "Fire Alloy"},
        {"arena.floorPct", "Floor brightness: "},
        {"arena.gfx", "GRAPHICS QUALITY"},
        {"arena.gold", "Gold "},
        {"arena.goldGot", "Gold received !"},
        {"arena.hide", "HIDE"},
        {"arena.hits", " hits"},
        {"arena.home", "BACK TO STORAGE"},
        {"arena.hpBar", "HEALTH BARS"},
        {"arena.hudTitle", "ARENA OVERLAY"},
        {"arena.jackGot", "Jackpot received !"},
        {"arena.jackpot", "Jackpot "},
        {"arena.keyArenas", "Arena list"},
        {"arena.keyClanVoice", "Hold clan voice"},
        {"arena.keyCtrl", "Ctrl"},
        {"arena.keyHint", "Click the key, then press the new one. Esc cancels."},
        {"arena.keyMinimap", "Hide minimap"},
        {"arena.keySpace", "Space"},
        {"arena.keyWait", "Press a key…"},
        {"arena.leave", "LEAVE ARENA"},
        {"arena.lion", "Lion companion"},
        {"arena.list", "Arena selection"},
        {"arena.loggedOut", "You have been logged out."},
        {"arena.minimap", "MINIMAP"},
        {"arena.needSp", "Required: "},
        {"arena.noClan", "You are not in a clan"},
        {"arena.noConn", "No connection to the server."},
        {"arena.noDust", "No dust active (key 0)"},
        {"arena.noEvents", "No special events are running."},
        {"arena.noSp", "No SP from PvE (enemies & crates)"},
        {"arena.novice", "Beginner"},
        {"arena.now", "Current: "},
        {"arena.nowSp", "Current: "},
        {"arena.objVis", "OBJECT VISIBILITY"},
        {"arena.off", "OFF"},
        {"arena.padArenas", "Arena list"},
        {"arena.padAttack", "Attack"},
        {"arena.padBar", "Switch bar"},
        {"arena.padCancel", "Back"},
        {"arena.padChat", "Chat"},
        {"arena.padConfirm", "Confirm"},
        {"arena.padHint",
         "Left stick moves, right stick turns. In menus the left stick moves the pointer. Each button only once. A weapon and an item may share a button."},
        {"arena.padItemHold", "Hold for items"},
        {"arena.padItemHow",
         "Hold + button is its own combo and does not change the other bindings. The same button again clears it."},
        {"arena.padNext", "Next slot"},
        {"arena.padNone", "No controller detected"},
        {"arena.padOn", "Controller: "},
        {"arena.padPrev", "Previous slot"},
        {"arena.padSettings", "Settings"},
        {"arena.padSkill", "Skill"},
        {"arena.padVendor", "Vendor"},
        {"arena.padVoice", "Hold clan voice"},
        {"arena.padWait", "Press a button…"},
        {"arena.poison", "Poison Alloy"},
        {"arena.raytracingHint", "Hardware sun shadows (ray query)"},
        {"arena.raytracingUnavailable", "Requires Vulkan + RTX-capable GPU"},
        {"arena.restart", "  (shadows/MSAA apply after restart)"},
        {"arena.rosterErr", "Error"},
        {"arena.rosterNet", "Network error"},
        {"arena.safe", "THIS PATH IS SAFE!"},
        {"arena.save", "SAVE"},
        {"arena.saving", "Saving ..."},
        {"arena.settings", "SETTINGS"},
        {"arena.show", "SHOW"},
        {"arena.silverGot", "Silver received !"},
        {"arena.silverPost", "% bonus):"},
        {"arena.silverPre", "Silver total (incl. +"},
        {"arena.skill", "Special Ability:"},
        {"arena.spGot", " victory points received"},
        {"arena.sumCrates", "Crates destroyed:"},
        {"arena.sumGold", "Gold collected:"},
        {"arena.sumKills", "Enemies defeated:"},
        {"arena.sumLost", "Lost XP"},
        {"arena.sumSp", "Experience (XP):"},
        {"arena.sysCores", "Cores/Threads"},
        {"arena.sysLoad", "Load"},
        {"arena.sysOs", "System"},
        {"arena.sysTitle", "YOUR PC"},
        {"arena.tabArena", "ARENA SETTINGS"},
        {"arena.tabGfx", "GRAPHICS"},
        {"arena.tabKeys", "KEYBOARD"},
        {"arena.tabPad", "CONTROLLER"},
        {"arena.tin", "Tin Alloy"},
        {"arena.tipPost", "% silver (based on silver collected this session)."},
        {"arena.tipPre", "Per defeated enemy you gain +"},
        {"arena.transformed", "TRANSFORMED "},
        {"arena.vendor", "MERCHANT"},
        {"arena.voiceDefault", "Default"},
        {"arena.voiceHold", " hold to talk"},
        {"arena.voiceNoClan", "No clan"},
        {"arena.voiceNoMic", "No microphone"},
        {"arena.voiceReady", "ready"},
        {"arena.voiceTalk", "speaking"},
        {"arena.voiceTitle", "CLAN VOICE"},
        {"arena.voiceYou", "You"},
        {"arena.weaponFail", "Weapon switch failed"},
        {"arena.weaponWorn", "Weapon worn out — no PvP damage (crates only)."},
        {"fight.arenaComma", " arena, "},
        {"fight.asleep", "Asleep!"},
        {"fight.blind", "Blinded!"},
        {"fight.campParen", " camp)"},
        {"fight.durFull", "Durability already 100%"},
        {"fight.empty", "Supply spent!"},
        {"fight.itemCd", "Item cooldown: "},
        {"fight.itemWait", "In combat — item in "},
        {"fight.killLater", "Kill will be reported once the connection is back …"},
        {"fight.killToken", "SP: kill not confirmed. Check the connection."},
        {"fight.leaveWait", "In combat — you can leave 2 seconds after the last hit"},
        {"fight.netBy", "Net by "},
        {"fight.netted", "Caught in a net!"},
        {"fight.noEffect", "No effect!"},
        {"fight.noItem", "Item cannot be used."},
        {"fight.noRange", "No target in range."},
        {"fight.noReply", "Arena server is not responding."},
        {"fight.noServer", "Arena server not connected."},
        {"fight.noSkill", "No special ability left."},
        {"fight.noSlot", "No item in slot "},
        {"fight.paragon", "Paragon"},
        {"fight.pickupPost", "s). Camp ability: Space."},
        {"fight.pickupPre", " (pickup): active now ("},
        {"fight.poison", "Poison!"},
        {"fight.rate", "Too many requests — wait a moment"},
        {"fight.rewardFail", "Reward failed"},
        {"fight.sec", "s"},
        {"fight.skill", "Special ability"},
        {"fight.skillCd", "Skill cooldown: "},
        {"fight.skillGone", "Special ability unavailable."},
        {"fight.skillReady", "No special ability ready (camp or pickup)."},
        {"fight.sleepBy", "Sleep by "},
        {"fight.status", "Setting arena status …"},
        {"fight.targetTrans", "Target is transformed."},
        {"fight.tokenFail", "Not confirmed — check the connection"},
        {"fight.tooEven", "Pace too even — vary it briefly"},
        {"fight.tooFast", "Too fast in a row — slow down briefly"},
        {"fight.transEnd", "Transformation ended"},
        {"fight.transItems", "Transformed — items cannot be used."},
        {"fight.tripleNeed", "Arma Praesterno only with a ranged weapon."},
        {"fight.tripleOff", "Arma Praesterno off"},
        {"fight.uses", " use(s) in the arena"},
        {"fight.wsMissing", "Connection missing — re-enter the arena"},
        {"fight.youSleep", "You are asleep."},
    };
    // One switch is enough for the whole table, since nothing in the loop changes the language. It
    // has to come before the first lookup, because the fixture leaves German behind.
    setLanguage("en");
    for (const auto& c : cases) EXPECT_STREQ(tr(c.key), c.text) << c.key;
}

// The key string is destroyed at the end of the inner block, before the text is read. The result
// must therefore point to storage that does not belong to the key. This holds for known keys only:
// for an unknown key tr returns the caller's pointer, which would dangle here. If "arena.settings"
// were removed from the table, the final comparison would read a destroyed string.
TEST_F(Localization, ReturnedTextOutlivesTheCallersKey) {
    setLanguage("fr");
    const char* text = nullptr;
    {
        std::string key = "arena.settings";
        text = tr(key.c_str());
    }
    EXPECT_STREQ(text, "PARAMÈTRES");
}

TEST(LocalizationTable, EveryExpectedKeyHasAllSixTexts) {
    // Copying the keys into std::string makes the search go by content. A set of const char* would
    // compare addresses, and equal literals from two source files need not share one.
    std::set<std::string> inTable;
    for (const UiTextRow& row : uiTextRows()) inTable.insert(row.key);
    // The check runs in one direction: a listed key without a row fails, but a row whose key is
    // not listed passes. A new label's key must therefore be added to kExpectedKeys, or its
    // absence from the table would go unnoticed here. All missing keys are reported in one run.
    for (const char* key : kExpectedKeys) {
        EXPECT_TRUE(inTable.count(key)) << "missing key " << key;
    }
    // This loop covers all rows, including those not in kExpectedKeys. The pointer is tested
    // before its first character, so a missing text is reported instead of read. A row that was
    // given five texts, for example, leaves the last one null and is reported as having no "ru"
    // text.
    for (const UiTextRow& row : uiTextRows())
        for (int lang = 0; lang < kLanguageCount; ++lang)
            EXPECT_TRUE(row.text[lang] && row.text[lang][0]) << row.key << " has no " << kLanguages[lang] << " text";
}

TEST(LocalizationTable, KeysAreUniqueAndWellFormed) {
    std::set<std::string> seen;
    for (const UiTextRow& row : uiTextRows()) {
        std::string key = row.key;
        // insert returns false in .second when the key is already in the set, so the second and
        // any further row with the same key is reported, and the first is not.
        EXPECT_TRUE(seen.insert(key).second) << "duplicate key " << key << " would hide the later row";
        // Starting from !key.empty() makes an empty key fail, since the loop below has no
        // characters to reject.
        bool ascii = !key.empty();
        // Accepts the characters from '!' to '~', which rules out blanks, control characters and
        // DEL. Bytes of non-ASCII letters fail whether char is signed or not: they are negative
        // and fail the first comparison, or lie above 0x7f and fail the second.
        for (char c : key) ascii = ascii && c > ' ' && c < 0x7f;
        // A key also needs a dot somewhere, as in "login.user"; a bare "login" would be reported.
        // The place and number of dots are left open, so "support.t.bug" is fine too.
        EXPECT_TRUE(ascii && key.find('.') != std::string::npos) << "malformed key " << key;
    }
}

TEST(LocalizationTable, TextsAreDrawableUtf8AndKeepTheirPlaceholders) {
    for (const UiTextRow& row : uiTextRows()) {
        // German, column 0, is the reference for the whole row. If the German text itself loses a
        // placeholder, the mismatch is reported against the translations that still have it.
        auto german = textcheck::conversions(row.text[0]);
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            // A missing text is replaced by an empty one, so that no null pointer reaches the
            // checks. Missing texts are reported by EveryExpectedKeyHasAllSixTexts.
            const char* text = row.text[lang] ? row.text[lang] : "";
            // utf8Problem answers with an empty string when it finds nothing to object to, and any
            // other answer appears in the failure message.
            EXPECT_EQ(textcheck::utf8Problem(text), "") << row.key << " in " << kLanguages[lang];
            // A caller passes the same arguments whatever the language, so the conversions have to
            // agree. In "login.eventBody" each text holds "%d%%" at its own place in the sentence.
            // A translation with "%s" there would make a printf-style call read a number as a
            // pointer, and one without "%d" would drop the number. The German column is compared
            // with itself and passes trivially.
            EXPECT_EQ(textcheck::conversions(text), german) << row.key << " in " << kLanguages[lang];
        }
    }
}

} // namespace
