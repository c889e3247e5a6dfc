/*
 * Plays the server side of the clan page from one sample World kept in memory. installClanSite
 * seeds it and registers the handlers, which share it with the function it returns. A handler
 * first takes the lock, then lets answerFor pick the account; where silver or gold is involved it
 * builds a PurseSync next, since that reads the chosen account. A page GET answers with snapshot,
 * a page POST runs act and answers with a fresh snapshot, and two more addresses take donations
 * for reinforcements and for the clan's level.
 */
#include "tests/fakes/clan_site.h"

#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_world.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace fakes {
namespace {

using Json = nlohmann::json;

// The account that requests are answered for when no asker is given or it names nobody.
constexpr int kMe = int(devserver::world::kUserId);
// snapshot hands this token to the page, and a form post with another value is turned away before
// its action runs.
constexpr const char* kCsrf = "kata-dev-csrf";
// One password for all accounts: change_pw checks the old one against it and leaves it as it is.
constexpr const char* kPassword = "arena123";
constexpr const char* kCode = "123456";
constexpr double kClanFoundingSilver = 200000;

// When something happens on the site: the day ("16.12.2026"), with the time for posts and
// applications ("16.12.2026 18:04"), as the seeded entries read.
std::string stamp(bool withTime) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // Local time, so the day changes with the machine's time zone. The longer form has 16
    // characters and fits the buffer with room to spare.
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, withTime ? "%d.%m.%Y %H:%M" : "%d.%m.%Y", &tm);
    return text;
}

// The sample data fills this by position, so the order of the members matters: a member put in the
// middle shifts the values after it. Entries that stop early keep the defaults, such as neither
// owner nor co.
struct Player {
    std::string name, charName, image, text, email;
    // clanId 0 means no clan. The tests for membership ask for an id above 0, so two players
    // without a clan do not count as members of the same one.
    int clanId = 0, level = 1, rank = 0, fights = 0, wins = 0, losses = 0, enemies = 0, deaths = 0;
    double silver = 0;
    // owner grants all that perms reports; co alone grants nothing without a matching entry in
    // World::rights.
    bool owner = false, co = false;
};

// Also filled by position in the sample data. tax is a percentage kept as text, and spProgress
// counts towards spCost, the price of the next level.
struct Clan {
    int id = 0;
    std::string name, tag, description, website, tax = "5";
    int level = 1, spProgress = 0, spCost = 0;
    double silver = 0, gold = 0;
    bool goldTreasury = false;
};

// A relation between two clans, one record for both: "from" declared or offered it, "to" was
// asked; "list" is the snapshot's list it belongs to ("allies", "peace", "neutral", "wars"). Each
// clan sees its side of it.
struct Relation {
    std::string list;
    int from = 0, to = 0;
    std::string since;
    bool confirmed = false; // in force (a war: answered; another kind: accepted)

    // The test for a positive id keeps a player without a clan (id 0) from matching a record whose
    // ends were left at 0.
    bool concerns(int clanId) const { return clanId > 0 && (from == clanId || to == clanId); }
    // Ask concerns first: for a clan that is in neither place this returns "from".
    int other(int clanId) const { return from == clanId ? to : from; }
};

// Serves applications, wall posts and history alike. History entries have id 0 because nothing
// looks them up, and author 0 stands for no player.
struct Note {
    int id = 0;
    std::string username, when, text;
    int author = 0;
};

// A level needs both goldCost and spCost to be reached. mats is passed on for display; donations
// do not change it.
struct Reinforcement {
    std::string key, label, effect, lockMessage;
    int level = 0, maxLevel = 0, spCost = 0, spProgress = 0;
    double goldCost = 0, goldProgress = 0;
    bool locked = false;
    Json mats = Json::array();
};

// Index i means the same right in this table, in kRightFields and in the arrays of World::rights,
// and perms reads those arrays by fixed number (0 payouts, 1 relations, 2 accepting members, 3
// kicking, 4 tax). Reorder them together or not at all.
const char* kRightKeys[] = {"can_manage_payouts", "can_manage_relations", "can_accept_members",
                            "can_kick_members",   "can_set_tax",          "can_post_info"};
const char* kRightFields[] = {"perm_manage_payouts", "perm_manage_relations", "perm_accept_members",
                              "perm_kick_members",   "perm_set_tax",          "perm_post_info"};

// Everything the sample server remembers between requests.
struct World {
    std::mutex mutex;
    // A map keeps references to its entries valid when others are added, which act relies on while
    // it holds the asking player and a target at once. It also lists the players in order of their
    // id.
    std::map<int, Player> players;
    // Adding a clan can move the others in memory, so a pointer from clan() must not be used after
    // a push_back.
    std::vector<Clan> clans;
    std::map<int, std::array<bool, 6>> rights;
    // Each clan's own applications, wall and history.
    struct Notes {
        std::vector<Note> apps, wall, history;
    };
    std::map<int, Notes> notes;
    std::vector<Relation> relations; // between every two clans, in the order they were made
    std::vector<Reinforcement> reinforcements;
    Json donations = Json::array();
    // Gold, spendable SP, the 2FA switch and the reinforcements exist once for the whole world,
    // not per player. A purse with a read function replaces the gold on requests that build a
    // PurseSync.
    double gold = 87.5;
    int spendableSp = 4200;
    bool twofa = false;
    // Starts above the ids of the sample posts and applications (501 to 711), so a new one cannot
    // collide with them.
    int nextId = 900;
    // A message for the next snapshot, which shows it once and clears it.
    std::string flash;
    bool flashOk = true;
    int founded = 0; // the clan the last action founded, until the site has told of it

    Clan* clan(int id) {
        for (Clan& c : clans)
            if (c.id == id) return &c;
        return nullptr;
    }
    int meId = kMe; // the account of the request being answered
    // Indexing would create an empty player for an unknown id; answerFor makes sure the entry
    // exists first.
    Player& me() { return players[meId]; }

    // Answers the next request for user (gladius when none is named).
    void answerFor(const std::function<ClanSiteUser()>& asker) {
        // The world is shared between requests, so the account is reset first; otherwise a request
        // without a named user would be answered as the previous one.
        meId = kMe;
        if (!asker) return;
        const ClanSiteUser u = asker();
        if (u.id <= 0) return;
        meId = u.id;
        // A user seen for the first time starts without clan, silver or pictures. One already
        // known keeps the stored entry, even if the asker now gives another name or level.
        if (!players.count(u.id)) players[u.id] = Player{u.name, u.charName, "", "", "", 0, u.level, u.rank};
    }
};

std::string formDecode(const std::string& s) {
    std::string out;
    // Turns "+" into a space and "%C3%A4" into the two bytes of "ä". A percent sign with fewer
    // than two characters behind it stays as it is.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else out += s[i];
    }
    return out;
}

// Splits before decoding, so an encoded "&" or "=" inside a value does not cut it. "a=1&b" gives a
// = "1" and b = "".
std::multimap<std::string, std::string> formFields(const std::string& body) {
    std::multimap<std::string, std::string> out;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(start, end - start);
        const size_t eq = part.find('=');
        // Without "=", eq is npos and substr(0, npos) yields the whole part as the name.
        out.emplace(formDecode(part.substr(0, eq)), eq == std::string::npos ? "" : formDecode(part.substr(eq + 1)));
        start = end + 1;
    }
    return out;
}

// A missing field reads as empty, so callers cannot tell it from one sent empty.
std::string field(const std::multimap<std::string, std::string>& f, const std::string& name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

// Text that is no number gives 0, an id that none of the sample clans or players has.
int toInt(const std::string& s) { return std::atoi(s.c_str()); }

// Reads German notation: points group thousands and the comma is the decimal sign. "1.250,50"
// becomes 1250.5, and "12.50" becomes 1250. Text without a number gives -1, which the callers
// refuse together with zero.
double toAmount(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    std::replace(s.begin(), s.end(), ',', '.');
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? -1 : v;
}

Json sessionsOf(int userId) {
    Json out = Json::array();
    // The sessions are computed from their index, so the same account gets the same list on each
    // call: ten for the default player, three for another.
    const int count = userId == kMe ? 10 : 3;
    for (int i = 0; i < count; ++i) {
        // Three sessions share a day, going back in time: index 0 to 2 fall on the 12th, index 9
        // on the 9th.
        const int day = 12 - i / 3;
        Json rows = Json::array();
        rows.push_back({{"log_type", "kill"}, {"target", "Wolf"}, {"sp", "12"}, {"weapon", "Gladius"}, {"damage", "34"}, {"fight_sec", "8"}});
        rows.push_back({{"log_type", "kill"}, {"target", "Bandit"}, {"sp", "20"}, {"weapon", "Speer"}, {"damage", "51"}, {"fight_sec", "14"}});
        // A death row has neither weapon nor fight_sec, so a reader has to cope with rows that
        // lack them.
        if (i % 2 == 0) rows.push_back({{"log_type", "death"}, {"target", "Bär"}, {"sp", "0"}, {"damage", "88"}});
        rows.push_back({{"log_type", "kill"}, {"target", "Gladiator „%s“"}, {"sp", "45"}, {"weapon", "Flammenwerfer"}, {"fight_sec", "21"}});
        Json s = {{"started", "2026-12-" + std::to_string(day) + " 1" + std::to_string(i % 10) + ":05"},
                  {"ended", "2026-12-" + std::to_string(day) + " 1" + std::to_string(i % 10) + ":41"},
                  {"fights", 4 + i}, {"kills", 3 + i % 4}, {"sp", 77.5 + i}, {"silver", 1240 + 15 * i},
                  {"silver_bonus", 112 + i}, {"gold", 1.25 * (i % 3)}, {"rows", rows}};
        // sp_label is present in the second session alone, and bonus_pct is missing from the
        // third; both are optional for the reader.
        if (i == 1) s["sp_label"] = "2× SP-Event";
        if (i != 2) s["bonus_pct"] = "9";
        out.push_back(s);
    }
    return out;
}

bool isMember(int clanId, const Player& p) { return clanId > 0 && p.clanId == clanId; }

// Works out what the asking player may do: the chief may do all of it, a co-leader what his entry
// in rights allows. The sample co-leader, with entries 0, 2 and 5 set, gets payout and manage but
// not kick, relations or tax.
Json perms(World& w) {
    const Player& me = w.me();
    Json p = Json::object();
    // The empty object makes each later p.value(right, false) come out false, so callers need no
    // test of their own for a player without a clan.
    if (me.clanId <= 0) return p;
    // Looks before reading, because indexing a missing player would add an entry to rights.
    const std::array<bool, 6> r = w.rights.count(w.meId) ? w.rights[w.meId] : std::array<bool, 6>{};
    const bool owner = me.owner, co = me.co;
    p["owner"] = owner;
    p["manage"] = owner || (co && r[2]);
    p["kick"] = owner || (co && r[3]);
    p["relations"] = owner || (co && r[1]);
    p["payout"] = owner || (co && r[0]);
    p["tax"] = owner || (co && r[4]);
    return p;
}

// Builds the whole state the page shows, for the asking account; viewUserId swaps just the profile
// and its sessions. It is not a pure read: a waiting flash message is used up. Of the two
// searches, letter wins over name.
Json snapshot(World& w, int viewUserId, bool battles, const std::string& letter, const std::string& name) {
    Player& me = w.me();
    // An id of 0 or one that is unknown falls back to the asking player, so the lookup below
    // cannot create a player.
    const int shownId = viewUserId > 0 && w.players.count(viewUserId) ? viewUserId : w.meId;
    const Player& shown = w.players[shownId];
    Json s = {{"ok", true}, {"csrf", kCsrf}, {"in_clan", me.clanId > 0}, {"clan_id", me.clanId}};
    const Json p = perms(w);
    s["perms"] = p;
    s["twofa"] = w.twofa;
    // win_rate is a whole percentage rounded down: 201 wins in 318 fights give 63. Without fights
    // it is 0 instead of a division by zero.
    s["profile"] = {{"username", shown.name}, {"image", shown.image}, {"own", shownId == w.meId}, {"id", shownId},
                    {"rank", shown.rank}, {"fights", shown.fights}, {"wins", shown.wins}, {"losses", shown.losses},
                    {"win_rate", shown.fights > 0 ? shown.wins * 100 / shown.fights : 0}, {"enemies", shown.enemies},
                    {"deaths", shown.deaths}, {"silver", shown.silver}, {"text", shown.text}};
    // The e-mail address goes out with the own profile alone.
    if (shownId == w.meId) s["profile"]["email"] = me.email;
    s["chars"] = Json::array({{{"id", 1010}, {"image", "assets/images/portraits/gladius.png"}},
                              {{"id", 1011}, {"image", "assets/images/portraits/gladius_2.png"}},
                              {{"id", 1012}, {"image", "assets/images/portraits/gladius_3.png"}}});
    if (battles) s["sessions"] = sessionsOf(shownId);
    s["player"] = {{"silver", me.silver}, {"gold", w.gold}, {"spendable_sp", w.spendableSp}};

    Json clans = Json::array(), members = Json::array();
    for (const Clan& c : w.clans) {
        int count = 0;
        // Members are counted anew on each call, so no stored number has to be kept in step when
        // somebody joins or leaves.
        for (const auto& [id, pl] : w.players) count += pl.clanId == c.id;
        clans.push_back({{"id", c.id}, {"name", c.name}, {"tag", c.tag}, {"level", c.level}, {"description", c.description},
                         {"website", c.website}, {"members", count}});
    }
    for (const auto& [id, pl] : w.players)
        if (pl.clanId > 0)
            members.push_back({{"clan_id", pl.clanId}, {"user_id", id}, {"level", pl.level}, {"username", pl.name},
                               {"char_name", pl.charName}, {"is_owner", pl.owner}, {"is_co_leader", pl.co}});
    s["clans"] = clans;
    s["members"] = members;

    // Without a clan the reply has none of the keys set in this block, such as "clan", "wall" or
    // "relations"; in_clan tells the reader.
    if (Clan* c = w.clan(me.clanId)) {
        s["clan"] = {{"name", c->name}, {"silver", c->silver}, {"gold", c->gold}, {"gold_treasury", c->goldTreasury},
                     {"level", c->level}, {"sp_progress", c->spProgress}, {"sp_cost", c->spCost}, {"at_max", c->level >= 20},
                     {"tax", c->tax}, {"tax_locked", false}, {"description", c->description}, {"website", c->website}};
        Json history = Json::array(), wall = Json::array(), apps = Json::array();
        const World::Notes& n = w.notes[me.clanId];
        for (const Note& h : n.history) history.push_back({{"when", h.when}, {"text", h.text}});
        for (const Note& m : n.wall)
            wall.push_back({{"id", m.id}, {"username", m.username}, {"when", m.when}, {"text", m.text},
                            {"can_delete", m.author == w.meId || p.value("owner", false)}});
        // The applications' text goes to those who may manage them; other members get an empty
        // list, though app_count below still gives the number.
        if (p.value("manage", false))
            for (const Note& a : n.apps) apps.push_back({{"id", a.id}, {"username", a.username}, {"when", a.when}, {"text", a.text}});
        s["history"] = history;
        s["wall"] = wall;
        s["apps"] = apps;
        s["app_count"] = int(n.apps.size());
        // The own clan's side of every relation it has.
        Json relations = Json::object();
        // All four kinds appear in the reply, with an empty list where there is no relation.
        for (const char* kind : {"allies", "peace", "neutral", "wars"}) {
            Json list = Json::array();
            for (const Relation& r : w.relations) {
                if (r.list != kind || !r.concerns(me.clanId)) continue;
                const Clan* other = w.clan(r.other(me.clanId));
                if (!other) continue;
                const bool byMe = r.from == me.clanId;
                Json e = {{"id", other->id}, {"name", other->name}, {"tag", other->tag}, {"since", r.since}, {"by_me", byMe}};
                // A war says whether it is active. For other kinds need_confirm is true just for
                // the side that was asked: the peace offered by clan 5 shows it to clan 1, not to
                // clan 5.
                if (std::string(kind) == "wars") e["active"] = r.confirmed;
                else e["need_confirm"] = !r.confirmed && !byMe;
                list.push_back(e);
            }
            relations[kind] = list;
        }
        s["relations"] = relations;
        if (me.owner) {
            Json rights = Json::object();
            for (const auto& [id, r] : w.rights) {
                Json one = Json::object();
                // Translates positions into the names the page uses, so the order of kRightKeys
                // decides which right is which.
                for (int i = 0; i < 6; ++i) one[kRightKeys[i]] = r[size_t(i)];
                rights[std::to_string(id)] = one;
            }
            s["rights"] = rights;
        }
    }

    // The letter has to arrive in upper case, since just the name's first character is converted:
    // "B" finds bellona and brutus, "b" finds nobody. The cast is needed because toupper is
    // undefined for negative char values.
    if (!letter.empty()) {
        Json results = Json::array();
        for (const auto& [id, pl] : w.players)
            if (!pl.name.empty() && std::toupper(static_cast<unsigned char>(pl.name[0])) == letter[0])
                results.push_back({{"id", id}, {"username", pl.name}});
        s["search"] = {{"results", results}};
    } else if (!name.empty()) {
        // Matches the whole name, case included. Id 0 in the reply means nobody was found.
        int found = 0;
        for (const auto& [id, pl] : w.players)
            if (pl.name == name) found = id;
        s["search"] = {{"id", found}};
        if (!found) s["message"] = "Kein Spieler namens „" + name + "“.";
    }
    // Runs last, so a waiting flash replaces the message of a failed search.
    if (!w.flash.empty()) {
        s["message"] = w.flash;
        s["success"] = w.flashOk;
        w.flash.clear();
    }
    return s;
}

// Carries out one form action; returns the message and whether it succeeded.
std::pair<std::string, bool> act(World& w, const std::multimap<std::string, std::string>& f) {
    const std::string action = field(f, "action");
    Player& me = w.me();
    // Null for a player without a clan. Actions above the "if (!own)" test work without one; those
    // below it may use own freely.
    Clan* own = w.clan(me.clanId);
    const Json p = perms(w);
    auto allowed = [&](const char* right) { return own && p.value(right, false); };
    // Creates the notes on first use, under key 0 for a player without a clan. The reference stays
    // good when another clan's notes are added, as applying to a clan may do.
    World::Notes& notes = w.notes[me.clanId];
    // Inserted at the front: the newest entry comes first, dated without the time.
    auto note = [&](const std::string& text) { notes.history.insert(notes.history.begin(), Note{0, "", stamp(false), text, 0}); };
    const int target = toInt(field(f, "target_user_id"));

    if (action == "update_text") {
        me.text = field(f, "profile_text");
        return {"Profiltext gespeichert.", true};
    }
    if (action == "change_pw") {
        if (field(f, "old_pw") != kPassword) return {"Das alte Passwort stimmt nicht.", false};
        // Counts bytes, so a letter such as "ä" counts as two.
        if (field(f, "new_pw").size() < 6) return {"Das neue Passwort ist zu kurz (mindestens 6 Zeichen).", false};
        // The code is asked for just while 2FA is on.
        if (w.twofa && field(f, "totp_code") != kCode) return {"Der Authenticator-Code stimmt nicht.", false};
        return {"Passwort geändert.", true};
    }
    if (action == "change_email") {
        if (field(f, "confirm_pw") != kPassword) return {"Passwort zur Bestätigung falsch.", false};
        if (field(f, "new_email").find('@') == std::string::npos) return {"Keine gültige E-Mail-Adresse.", false};
        me.email = field(f, "new_email");
        return {"E-Mail-Adresse geändert.", true};
    }
    if (action == "twofa_disable") {
        if (field(f, "confirm_pw") != kPassword || field(f, "totp_code") != kCode)
            return {"Passwort oder Code falsch.", false};
        w.twofa = false;
        return {"2FA deaktiviert.", true};
    }
    if (action == "change_username") return {"Nicht genug Gold (350.000 nötig).", false};
    if (action == "change_avatar_char") {
        const int id = toInt(field(f, "char_id"));
        if (id < 1010 || id > 1012) return {"Unbekannter Charakter.", false};
        me.image = id == 1010 ? "assets/images/portraits/gladius.png"
                              : "assets/images/portraits/gladius_" + std::to_string(id - 1008) + ".png";
        return {"Profilbild geändert.", true};
    }
    if (action == "apply_to_clan") {
        if (me.clanId > 0) return {"Du bist bereits in einem Clan.", false};
        const int clanId = toInt(field(f, "clan_id"));
        if (!w.clan(clanId)) return {"Unbekannter Clan.", false};
        // The clan applied to sees it among its own applications, once per applicant.
        std::vector<Note>& apps = w.notes[clanId].apps;
        // Matching by author makes a second application replace the first and move to the end of
        // the list.
        apps.erase(std::remove_if(apps.begin(), apps.end(), [&](const Note& a) { return a.author == w.meId; }), apps.end());
        apps.push_back(Note{w.nextId++, me.name, stamp(true), field(f, "application_text"), w.meId});
        return {"Bewerbung abgeschickt.", true};
    }
    if (action == "create_clan") {
        if (me.clanId > 0) return {"Du bist bereits in einem Clan.", false};
        const std::string name = field(f, "clan_name"), tag = field(f, "clan_tag");
        if (name.empty() || tag.empty()) return {"Bitte Name und Kürzel angeben.", false};
        int id = 0;
        // One pass does two jobs: it refuses a name or tag already in use, compared exactly, and
        // finds the highest id. With sample clans 1 to 7 the new clan gets 8.
        for (const Clan& c : w.clans) {
            if (c.name == name || c.tag == tag) return {"Diesen Namen oder dieses Kürzel trägt schon ein Clan.", false};
            id = std::max(id, c.id);
        }
        // The form says what it costs: 200.000 silver.
        if (me.silver < kClanFoundingSilver) return {"Nicht genug Silber.", false};
        // Taken after all checks have passed, so a refused founding costs nothing. The PurseSync
        // of the request then hands the new balance back.
        me.silver -= kClanFoundingSilver;
        Clan clan;
        clan.id = id + 1;
        clan.name = name;
        clan.tag = tag;
        clan.website = field(f, "clan_web");
        clan.description = field(f, "clan_text");
        clan.spCost = 1000;
        w.clans.push_back(clan);
        me.clanId = clan.id;
        me.owner = true;
        me.co = false;
        // Leaves word for the page's POST handler, which tells the founded callback and resets
        // this to 0.
        w.founded = clan.id;
        return {"Der Clan „" + name + "“ ist gegründet.", true};
    }
    // From here on own is not null.
    if (!own) return {"Du bist in keinem Clan.", false};

    if (action == "donate_silver") {
        const double amount = toAmount(field(f, "amount"));
        if (amount <= 0) return {"Ungültiger Betrag.", false};
        if (amount > me.silver) return {"So viel Silber hast du nicht.", false};
        me.silver -= amount;
        own->silver += amount;
        // The history repeats the amount as it was typed, not the number read from it.
        note(me.name + " zahlte " + field(f, "amount") + " Silber ein.");
        return {"Silber eingezahlt.", true};
    }
    if (action == "payout_silver") {
        if (!allowed("payout")) return {"Keine Berechtigung.", false};
        const double amount = toAmount(field(f, "amount"));
        // Asks count before indexing, because indexing an unknown id would create a player.
        if (!w.players.count(target) || w.players[target].clanId != me.clanId) return {"Kein Mitglied.", false};
        if (amount <= 0 || amount > own->silver) return {"Ungültiger Betrag.", false};
        own->silver -= amount;
        // The receiver's balance goes back to the purse too if PurseSync listed him among the
        // others.
        w.players[target].silver += amount;
        note(w.players[target].name + " erhielt " + field(f, "amount") + " Silber.");
        return {"Silber ausgezahlt.", true};
    }
    if (action == "set_clan_tax") {
        if (!allowed("tax")) return {"Keine Berechtigung.", false};
        const std::string tax = field(f, "clan_tax_percent");
        const int v = toInt(tax);
        // The empty test is needed because toInt reads empty text as 0, which is a valid tax.
        if (tax.empty() || v < 0 || v > 20) return {"Die Steuer muss zwischen 0 und 20 % liegen.", false};
        // Stored from the number, not the text, so "07" becomes "7".
        own->tax = std::to_string(v);
        return {"Clansteuer auf " + own->tax + " % gesetzt.", true};
    }
    if (action == "post_clan_info") {
        notes.wall.insert(notes.wall.begin(), Note{w.nextId++, me.name, stamp(true), field(f, "clan_info_text"), w.meId});
        return {"Nachricht veröffentlicht.", true};
    }
    if (action == "delete_clan_info") {
        const int id = toInt(field(f, "msg_id"));
        auto it = std::find_if(notes.wall.begin(), notes.wall.end(), [&](const Note& n) { return n.id == id; });
        if (it == notes.wall.end()) return {"Nachricht nicht gefunden.", false};
        notes.wall.erase(it);
        return {"Nachricht gelöscht.", true};
    }
    if (action == "accept_app" || action == "reject_app") {
        if (!allowed("manage")) return {"Keine Berechtigung.", false};
        const int id = toInt(field(f, "app_id"));
        auto it = std::find_if(notes.apps.begin(), notes.apps.end(), [&](const Note& n) { return n.id == id; });
        if (it == notes.apps.end()) return {"Bewerbung nicht gefunden.", false};
        // Name and author are copied first; erasing the entry ends the life of what the iterator
        // points to.
        const std::string who = it->username;
        const int author = it->author;
        notes.apps.erase(it);
        if (action == "reject_app") return {"Bewerbung von " + who + " abgelehnt.", true};
        if (w.players.count(author)) w.players[author].clanId = me.clanId;
        note(who + " ist dem Clan beigetreten.");
        return {who + " ist jetzt Mitglied.", true};
    }
    if (action == "kick_member") {
        if (!allowed("kick")) return {"Keine Berechtigung.", false};
        const int id = toInt(field(f, "kick_user_id"));
        // Neither the asking player nor the chief can be removed, so a clan does not lose its
        // chief this way.
        if (!w.players.count(id) || !isMember(me.clanId, w.players[id]) || id == w.meId || w.players[id].owner)
            return {"Dieses Mitglied kannst du nicht entfernen.", false};
        w.players[id].clanId = 0;
        w.players[id].co = false;
        // Without this, somebody who came back and became co-leader again would have his former
        // rights at once.
        w.rights.erase(id);
        note(w.players[id].name + " wurde aus dem Clan entfernt.");
        return {w.players[id].name + " wurde entfernt.", true};
    }
    if (action == "leave_clan") {
        // Keeps the clan from being left without a chief: transfer_clan_owner has to come first.
        if (me.owner) return {"Als Anführer musst du die Führung erst übergeben.", false};
        me.clanId = 0;
        me.co = false;
        return {"Du hast den Clan verlassen.", true};
    }
    if (action == "update_clan_description" || action == "update_clan_website") {
        if (!me.owner) return {"Nur der Anführer darf das.", false};
        if (action == "update_clan_description") own->description = field(f, "clan_description");
        else own->website = field(f, "clan_website");
        return {"Gespeichert.", true};
    }
    if (action == "set_co_leader" || action == "revoke_co_leader" || action == "save_co_leader_permissions" ||
        action == "transfer_clan_owner") {
        if (!me.owner) return {"Nur der Anführer darf das.", false};
        if (!w.players.count(target) || !isMember(me.clanId, w.players[target]) || target == w.meId)
            return {"Kein Mitglied deines Clans.", false};
        Player& t = w.players[target];
        if (action == "set_co_leader") {
            t.co = true;
            // Adds an entry with no rights, but leaves an existing one alone, so appointing a
            // co-leader twice does not take his rights away.
            w.rights.try_emplace(target);
            return {t.name + " ist jetzt Co-Leader.", true};
        }
        if (action == "revoke_co_leader") {
            if (!t.co) return {t.name + " ist kein Co-Leader.", false};
            t.co = false;
            w.rights.erase(target);
            return {t.name + " ist kein Co-Leader mehr.", true};
        }
        if (action == "save_co_leader_permissions") {
            if (!t.co) return {"Rechte gibt es nur für Co-Leader.", false};
            std::array<bool, 6> r{};
            // The form replaces the whole set: a right whose field is missing or not "1" is
            // switched off.
            for (int i = 0; i < 6; ++i) r[size_t(i)] = field(f, kRightFields[i]) == "1";
            w.rights[target] = r;
            return {"Rechte von " + t.name + " gespeichert.", true};
        }
        // The chief changes in one step, so there is one before and after. The former chief
        // becomes co-leader with all six rights, and the check above has made sure that he and the
        // target are two different players.
        t.owner = true;
        t.co = false;
        me.owner = false;
        me.co = true;
        w.rights[w.meId] = {true, true, true, true, true, true};
        note(t.name + " führt jetzt den Clan.");
        return {t.name + " ist jetzt Anführer.", true};
    }

    // Relations: one list per kind, a clan in at most one of them.
    struct Kind {
        // One row per kind of relation: the two action names, the list it is kept in, the form
        // field with the other clan's id, and the word used in messages. A new kind also needs its
        // list name in snapshot and in the bonds function.
        const char* declare;
        const char* end;
        const char* list;
        const char* field;
        const char* name;
    };
    const Kind kinds[] = {{"declare_clan_war", "end_clan_war", "wars", "war_target_clan_id", "Krieg"},
                          {"declare_clan_alliance", "end_clan_alliance", "allies", "alliance_target_clan_id", "Bündnis"},
                          {"declare_clan_peace", "end_clan_peace", "peace", "peace_target_clan_id", "Frieden"},
                          {"declare_clan_neutral", "end_clan_neutral", "neutral", "neutral_target_clan_id", "Neutralität"}};
    for (const Kind& k : kinds) {
        // Rejecting a declared war has the same effect as ending it: the record is removed.
        const bool declare = action == k.declare, end = action == k.end || (action == "reject_clan_war" && k.list == std::string("wars"));
        if (!declare && !end) continue;
        // Only the own clan's relations, and only its chief or a co-leader given the right.
        if (!own) return {"Du bist in keinem Clan.", false};
        if (!allowed("relations")) return {"Keine Berechtigung.", false};
        const int clanId = toInt(field(f, k.field));
        const Clan* other = w.clan(clanId);
        if (!other || clanId == me.clanId) return {"Unbekannter Clan.", false};
        // concerns has to come first, as other is meaningful just for a clan that takes part.
        auto between = [&](const Relation& r) { return r.concerns(me.clanId) && r.other(me.clanId) == clanId; };
        auto it = std::find_if(w.relations.begin(), w.relations.end(),
                               [&](const Relation& r) { return r.list == k.list && between(r); });
        // Either side can end a relation, whether or not it was confirmed.
        if (end) {
            if (it == w.relations.end()) return {std::string("Kein ") + k.name + " mit " + other->name + ".", false};
            w.relations.erase(it);
            return {std::string(k.name) + " mit " + other->name + " beendet.", true};
        }
        if (it != w.relations.end()) {
            // Answering the other clan's offer (or war declaration) confirms it.
            it->confirmed = true;
            return {std::string(k.name) + " mit " + other->name + " bestätigt.", true};
        }
        // Clears other kinds of relation with the same clan first. Declaring war on clan 6 thus
        // removes the peace with it.
        w.relations.erase(std::remove_if(w.relations.begin(), w.relations.end(), between), w.relations.end());
        // Counts as in force at once, without an answer from the other clan. Records still waiting
        // come from the sample data.
        w.relations.push_back(Relation{k.list, me.clanId, clanId, stamp(false), true});
        return {std::string(k.name) + " mit " + other->name + " erklärt.", true};
    }
    return {"Unbekannte Aktion.", false};
}

Json reinforceReply(World& w) {
    Json list = Json::array();
    for (const Reinforcement& r : w.reinforcements) {
        const bool atMax = r.level >= r.maxLevel;
        Json e = {{"reinforce_key", r.key}, {"label", r.label}, {"level", r.level}, {"max_level", r.maxLevel},
                  {"current_effect", r.effect}, {"locked_by_clan_level", r.locked}, {"lock_message", r.lockMessage},
                  {"can_donate", !atMax && !r.locked}};
        // At the highest level there is nothing left to pay for, so cost and progress are left out
        // and the reader must not expect them.
        if (!atMax) {
            e["upgrade_cost"] = {{"gold_cost", r.goldCost}, {"sp_cost", r.spCost}, {"mats", r.mats}};
            e["progress"] = {{"gold_progress", r.goldProgress}, {"sp_progress", r.spProgress}};
        }
        list.push_back(e);
    }
    // The places come from the first reinforcement, the Kaserne: level 2 gives 20 + 2 * 2 = 24. It
    // has to stay first in the list, and the list must not be empty.
    return {{"ok", true}, {"reinforcements", list}, {"user_gold", w.gold}, {"spendable_sp", w.spendableSp},
            {"max_members", 20 + 2 * w.reinforcements[0].level}, {"donation_history", w.donations}};
}

// Builds the world the handlers start from. Ids tie the parts together: clanId, author, the keys
// of rights and both ends of a relation must name entries that exist here.
std::shared_ptr<World> sampleWorld() {
    auto w = std::make_shared<World>();
    auto add = [&](int id, Player p) { w->players[id] = std::move(p); };
    // The signed-in player as the development server's other pages show him.
    add(kMe, Player{devserver::world::kUsername, devserver::world::kGladiator, "assets/images/portraits/gladius.png",
                    "Erster Speer der Ferrum Legio.\nAb 18 Uhr in der Arena — wer mitkämpft, meldet sich an der Wand.",
                    "gladius@example.org", int(devserver::world::kClanId), devserver::world::kLevel, devserver::world::kRank, 318, 201, 117, 2456, 87, devserver::world::kSilver, true, false});
    add(102, Player{"zweifaktor", "Livia Custos", "assets/images/portraits/livia.png", "Hüterin der Clankasse.", "", 1, 12, 17,
                    540, 388, 152, 4810, 60, 180000, false, true});
    add(104, Player{"brutus", "Brutus Maximus", "assets/images/portraits/brutus.png", "", "", 1, 5, 230, 90, 41, 49, 610, 38, 820});
    add(105, Player{"bellona", "Bellona Acer", "assets/images/portraits/bellona.png", "", "", 1, 9, 120, 180, 110, 70, 1400, 41, 3100});
    add(106, Player{"cassius", "Cassius Umbra", "assets/images/portraits/cassius.png",
                    "Anführer der Umbra Noctis. 100% Ruhm, %s und %n stehen hier wörtlich.", "", 2, 15, 8, 760, 590, 170, 7020,
                    88, 48000.75, true, false});
    add(107, Player{"celer", "Celer Aquila", "assets/images/portraits/celer.png", "", "", 3, 4, 310, 40, 18, 22, 200, 19, 400, true});
    add(108, Player{"corvus", "Corvus Niger", "", "Noch ohne Clan.", "", 0, 2, 512, 6, 2, 4, 20, 5, 30000});
    add(109, Player{"decimus", "Decimus Rufus", "", "", "", 0, 3, 0, 10, 4, 6, 40, 7, 150});
    // The administrator, clanless, third of the ranking as his header says, with a veteran's record.
    add(112, Player{"praetor", "Aurelius Praetor", "", "Praetor der Arena.", "", 0, 20, 3, 1460, 1180, 280, 16400, 95, 450000});
    w->rights[102] = {true, false, true, false, false, true};
    w->clans = {
        Clan{int(devserver::world::kClanId), devserver::world::kClanName, devserver::world::kClanTag, "Eisen hält, was Worte versprechen.", "https://example.org/ferrum", "5", 4, 1350, 3000, 48200.5, 312.75, true},
        Clan{2, "Umbra Noctis", "UMB", "Wir kommen mit der Nacht.", "", "8", 6, 0, 5000, 91000, 0, false},
        Clan{3, "Aquila Aurea", "AQU", "", "", "3", 2, 0, 1500, 5200, 0, false},
        Clan{4, "Lupi Montis", "LUP", "Das Rudel jagt gemeinsam.", "", "4", 0, 0, 1000, 800, 0, false},
        Clan{5, "Ordo Cineris", "ORD", "", "", "6", 3, 0, 2000, 12000, 0, false},
        Clan{6, "Vigiles Portus", "VIG", "Wir wachen am Hafen.", "", "5", 2, 0, 1500, 3000, 0, false},
        Clan{7, "Custodes Viae", "CUS", "", "", "5", 1, 0, 1000, 900, 0, false},
    };
    World::Notes& ferrumNotes = w->notes[int(devserver::world::kClanId)];
    ferrumNotes.apps = {Note{501, "corvus", "12.12.2026 19:40", "Ich kämpfe jeden Abend und spende SP.", 108},
               Note{502, "decimus", "13.12.2026 08:15", "Suche einen aktiven Clan.", 109}};
    // The welcome post has author 0, which no account has, so can_delete is true for it just for
    // the chief.
    ferrumNotes.wall = {Note{701, "zweifaktor", "13.12.2026 09:02", "Heute 20 Uhr Clanabend in der Arena!", 102},
               Note{702, "brutus", "12.12.2026 21:30", "Wer hat Eisen für die Kaserne übrig?", 104},
               Note{-5, "System", "01.12.2026 00:00", "Willkommen in der Ferrum Legio.", 0}};
    ferrumNotes.history = {Note{0, "", "12.12.2026", "Clan-Level 4 erreicht.", 0},
                  Note{0, "", "10.12.2026", "bellona ist dem Clan beigetreten.", 0},
                  Note{0, "", "02.12.2026", "Bündnis mit Aquila Aurea geschlossen.", 0}};
    // The clan at war with it has its own wall and history; a newly founded clan starts with none.
    World::Notes& umbra = w->notes[2];
    umbra.wall = {Note{711, "cassius", "13.12.2026 18:10", "Heute Nacht jagen wir die Ferrum Legio.", 106}};
    umbra.history = {Note{0, "", "05.12.2026", "Krieg mit Ferrum Legio begonnen.", 0},
                     Note{0, "", "01.12.2026", "Clan-Level 6 erreicht.", 0}};
    // The sample clan's relations: in force with four clans, a peace offered by the Ordo Cineris
    // and a war declared by the Lupi Montis, both waiting for its answer.
    const int ferrum = int(devserver::world::kClanId);
    w->relations = {Relation{"allies", ferrum, 3, "02.12.2026", true},   Relation{"peace", ferrum, 6, "07.12.2026", true},
                    Relation{"peace", 5, ferrum, "11.12.2026", false},   Relation{"neutral", ferrum, 7, "09.12.2026", true},
                    Relation{"wars", ferrum, 2, "05.12.2026", true},     Relation{"wars", 4, ferrum, "13.12.2026", false}};
    // Between them the entries show different states: two open for donations, one with materials
    // and one without, one locked, and one already at its highest level.
    w->reinforcements = {
        Reinforcement{"kaserne", "Kaserne", "+4 Mitgliederplätze", "", 2, 5, 2000, 800, 500, 120.5, false,
                      Json::array({{{"item_name", "Eisenbarren"}, {"amount", 20}, {"progress", 7}},
                                   {{"item_name", "Eichenholz"}, {"amount", 10}, {"progress", 10}}})},
        Reinforcement{"schmiede", "Schmiede", "+3% Waffenschaden", "", 1, 5, 1500, 200, 300, 40, false},
        Reinforcement{"tempel", "Tempel", "+5% SP in der Arena", "Ab Clan-Level 6 verfügbar.", 0, 3, 4000, 0, 900, 0, true},
        Reinforcement{"mauern", "Mauern", "+15% Verteidigung", "", 3, 3, 0, 0, 0, 0, false},
    };
    w->donations = Json::array({{{"username", "zweifaktor"}, {"reinforce_label", "Kaserne"}, {"gold_amount", 50.5}, {"sp_amount", 300}},
                                {{"username", "brutus"}, {"reinforce_label", "Schmiede"}, {"gold_amount", 0}, {"sp_amount", 200}}});
    return w;
}

// Refusals go out with status 200 as well; "ok" or "success" in the body tells them apart.
Reply json(const Json& j) { return Reply{200, j.dump()}; }

} // namespace

void writeClanPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::pair<const char*, std::pair<uint32_t, uint32_t>> portraits[] = {
        {"gladius", {0xB0702A, 0x3A1A0A}}, {"gladius_2", {0x7A8A9A, 0x1A2030}}, {"gladius_3", {0x9A3A2A, 0x200A08}},
        {"livia", {0x6A9A5A, 0x102010}},   {"brutus", {0x8A6A4A, 0x201008}},    {"bellona", {0xA05A8A, 0x200A18}},
        {"cassius", {0x4A4A8A, 0x08081A}}, {"celer", {0xC0A040, 0x302008}}};
    for (const auto& [name, colours] : portraits) {
        const fs::path path = fs::path(folder) / "assets/images/portraits" / (std::string(name) + ".png");
        std::error_code ec;
        // With the error code a failure does not throw, and a folder that already exists is no
        // error.
        fs::create_directories(path.parent_path(), ec);
        // The stream is a temporary, so the file is closed at the end of the statement.
        std::ofstream(path, std::ios::binary) << encodePng(gradientImage(96, 96, colours.first, colours.second), 96, 96);
    }
}

namespace {

// Brings the players' purses in while the world's lock is held and hands them back afterwards.
struct PurseSync {
    World& world;
    // Held by reference: the purse captured by the handler outlives the request.
    const ClanPurse& purse;
    std::vector<int> others; // the other players whose silver the purse keeps
    PurseSync(World& w, const ClanPurse& p) : world(w), purse(p) {
        // Needs the account chosen by answerFor; built earlier, it would load the previous asker's
        // purse.
        if (purse.read) purse.read(world.me().silver, world.gold);
        if (!purse.readOf) return;
        // Remembers just the players whose silver readOf delivered. The asking player is left out
        // because read and write already handle him, and a second write could overwrite his
        // balance.
        for (auto& [id, player] : world.players)
            if (id != world.meId && purse.readOf(id, player.silver)) others.push_back(id);
    }
    // Runs on each way out of a handler, refusals included. The handlers declare it after the
    // lock, so it is destroyed first and writes while the world is still locked.
    ~PurseSync() {
        if (purse.write) purse.write(world.me().silver, world.gold);
        if (purse.writeOf)
            for (int id : others) purse.writeOf(id, world.players[id].silver);
    }
};

} // namespace

// Registers the site under apiPrefix and returns a function that lists the relations in force. An
// empty publicFolder skips the pictures. The purse and both callbacks are copied into the
// handlers, so whatever they refer to must live as long as the web does.
std::function<std::vector<ClanBond>()> installClanSite(FakeWeb& web, const std::string& publicFolder,
                                                       const std::string& apiPrefix, ClanPurse purse,
                                                       std::function<ClanSiteUser()> asker,
                                                       std::function<void(const ClanFounding&)> founded) {
    if (!publicFolder.empty()) writeClanPictures(publicFolder);
    // Shared by the handlers and the returned function: the world lives until the last of them is
    // gone.
    auto world = sampleWorld();
    const std::string page = apiPrefix + "client/page.php?page=katakomben";
    web.onHandler("GET", page, [world, purse, asker](const RecordedRequest& r) {
        std::lock_guard lock(world->mutex);
        world->answerFor(asker);
        PurseSync sync(*world, purse);
        // A missing view_user_id reads as 0, which shows the asking player.
        return json(snapshot(*world, std::atoi(r.param("view_user_id").c_str()), r.param("view") == "battles",
                             r.param("search_letter"), r.param("search_name")));
    });
    web.onHandler("POST", page, [world, purse, asker, founded](const RecordedRequest& r) {
        std::lock_guard lock(world->mutex);
        world->answerFor(asker);
        PurseSync sync(*world, purse);
        const auto f = formFields(r.body);
        if (field(f, "_csrf") != kCsrf) return json({{"ok", false}, {"message", "Sitzung abgelaufen — bitte neu laden."}});
        // Handled here and not in act because it answers with a redirect instead of a snapshot.
        // The flash waits for the page load that follows.
        if (field(f, "action") == "twofa_begin") {
            // The real server sends the player to its set-up page; here it turns 2FA on and answers
            // through the reload.
            world->twofa = true;
            world->flash = "2FA eingerichtet. Code der Authenticator-App: " + std::string(kCode) + ".";
            world->flashOk = true;
            return json({{"ok", true}, {"redirect", "index.php?page=katakomben"}});
        }
        const auto [message, ok] = act(*world, f);
        if (world->founded > 0) {
            const Clan* clan = world->clan(world->founded);
            // The callback runs with the mutex held and before the purse is written back. It must
            // not call the returned bonds function, which would lock the same mutex again.
            if (founded && clan) founded(ClanFounding{world->meId, clan->id, clan->name, clan->tag});
            world->founded = 0;
        }
        // Built after the action so that it shows the new state. The action's own message then
        // replaces whatever the snapshot set.
        Json s = snapshot(*world, 0, false, "", "");
        s["message"] = message;
        s["success"] = ok;
        return json(s);
    });
    web.onHandler("GET", apiPrefix + "clan_reinforce.php?action=list", [world, asker](const RecordedRequest&) {
        std::lock_guard lock(world->mutex);
        world->answerFor(asker);
        return json(reinforceReply(*world));
    });
    web.onHandler("POST", apiPrefix + "clan_reinforce.php", [world, purse, asker](const RecordedRequest& r) {
        std::lock_guard lock(world->mutex);
        world->answerFor(asker);
        PurseSync sync(*world, purse);
        // With exceptions switched off, broken JSON gives a value that is no object. The key then
        // stays empty and matches no reinforcement, so the request is refused before the body is
        // read further down.
        const Json body = Json::parse(r.body, nullptr, false);
        const std::string key = body.is_object() ? body.value("reinforce_key", "") : "";
        auto it = std::find_if(world->reinforcements.begin(), world->reinforcements.end(),
                               [&](const Reinforcement& e) { return e.key == key; });
        // Built before anything changes; the refusals below send it back with "ok" turned to
        // false.
        Json reply = reinforceReply(*world);
        if (it == world->reinforcements.end() || it->locked || it->level >= it->maxLevel) {
            reply["ok"] = false;
            reply["message"] = "Diese Verstärkung nimmt gerade keine Spenden an.";
            return json(reply);
        }
        const double gold = body.value("gold", 0.0);
        const int sp = body.value("sp", 0);
        // Gold or SP alone is enough. Negative amounts are refused because subtracting them would
        // fill the purse.
        if (gold < 0 || sp < 0 || (gold == 0 && sp == 0)) {
            reply["ok"] = false;
            reply["message"] = "Bitte Gold oder SP angeben.";
            return json(reply);
        }
        if (gold > world->gold || sp > world->spendableSp) {
            reply["ok"] = false;
            reply["message"] = "So viel hast du nicht.";
            return json(reply);
        }
        world->gold -= gold;
        world->spendableSp -= sp;
        it->goldProgress += gold;
        it->spProgress += sp;
        std::string message = "Danke für deine Spende an " + it->label + "!";
        // Both costs must be met. The Kaserne at 120.5 of 500 gold and 800 of 2000 SP needs 379.5
        // gold and 1200 SP more. What was given beyond that is not carried into the next level.
        if (it->goldProgress >= it->goldCost && it->spProgress >= it->spCost) {
            ++it->level;
            it->goldProgress = 0;
            it->spProgress = 0;
            message += " Stufe " + std::to_string(it->level) + " erreicht.";
        }
        world->donations.insert(world->donations.begin(),
                                {{"username", world->me().name}, {"reinforce_label", it->label}, {"gold_amount", gold}, {"sp_amount", sp}});
        // The earlier reply still has the old numbers, so the list is built again.
        Json done = reinforceReply(*world);
        done["message"] = message;
        return json(done);
    });
    // No PurseSync here: just SP and the clan's level change, neither silver nor gold.
    web.onHandler("POST", apiPrefix + "clan_level.php", [world, asker](const RecordedRequest& r) {
        std::lock_guard lock(world->mutex);
        world->answerFor(asker);
        const Json body = Json::parse(r.body, nullptr, false);
        const int sp = body.is_object() ? body.value("sp", 0) : 0;
        Clan* own = world->clan(world->me().clanId);
        if (!own) return json({{"ok", false}, {"message", "Du bist in keinem Clan."}});
        if (sp <= 0 || sp > world->spendableSp) return json({{"ok", false}, {"message", "So viele SP hast du nicht."}});
        world->spendableSp -= sp;
        own->spProgress += sp;
        std::string message = std::to_string(sp) + " SP gespendet.";
        // Goes up by one level at most per donation and keeps the surplus. At level 4 with 1350 of
        // 3000 SP, a gift of 2000 makes 3350: level 5, 350 left over, next cost 4000. From level
        // 20 on, SP are still added but the level stays.
        if (own->spProgress >= own->spCost && own->level < 20) {
            own->spProgress -= own->spCost;
            ++own->level;
            own->spCost += 1000;
            message += " Der Clan ist jetzt Level " + std::to_string(own->level) + ".";
        }
        return json({{"ok", true}, {"message", message}});
    });
    return [world] {
        // Translates list names into the words the caller gets. at() throws for a name not in this
        // table, so a new kind of relation has to be added here too.
        static const std::map<std::string, std::string> kinds = {
            {"wars", "war"}, {"allies", "alliance"}, {"peace", "peace"}, {"neutral", "neutral"}};
        std::lock_guard lock(world->mutex);
        std::vector<ClanBond> bonds;
        // Offers and declarations still waiting for an answer are left out. Each bond appears
        // once, from the clan that made it to the other.
        for (const Relation& r : world->relations)
            if (r.confirmed) bonds.push_back({kinds.at(r.list), r.from, r.to});
        return bonds;
    };
}

} // namespace fakes
