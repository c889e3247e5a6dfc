// The development server's mercenary view: three gladiators with their mercenary training, a daily
// time budget, a running mission (Priscus) and a finished one waiting for its reward (Versus), and
// the contract history. Training, start, claim and cancel change the state; a running mission
// advances with the clock.
#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Arena {
    int id;
    const char* name;
};

// The ids run 1, 2, 3 in list order. The start check compares an arena id directly with a
// gladiator's arena count, so a new arena must take the next id at the end.
const std::vector<Arena> kArenas = {{1, "Übungsarena"}, {2, "Arena von Capua"}, {3, "Kolosseum"}};

// trainLevel runs from 0 to 10 and raises the loot by 2.5 percent per step. arenas counts from the
// front of kArenas, so 2 opens ids 1 and 2.
struct Mercenary {
    int id;
    std::string name;
    std::string image;
    int level;
    int trainLevel;
    int arenas; // how many of kArenas this gladiator may hunt in
};

// Missions are filled by position, so reordering these fields silently changes what the brace
// lists in the constructor and in act mean.
struct Mission {
    int id = 0;
    int charId = 0, rewardId = 0, arenaId = 0;
    std::string contract = "crates", loot = "silver";
    double hours = 1;
    Clock::time_point started;
    // Negative means the mission was not ended early. Zero is a real value, for a mission
    // cancelled at once, so tests must use >= 0.
    double cancelledAfter = -1; // hours the mission ran when it was ended early
};

struct HistoryRow {
    std::string when, duration, charName, rewardName, hunt, arena, status;
};

// All requests share this one object. The request handlers hold the mutex around the whole call;
// the member functions and helpers do not lock, and must not, because std::mutex cannot be locked
// twice by the same thread.
struct MercenaryState {
    std::mutex mutex;
    std::vector<Mercenary> mercs = {
        {1, "Magnus", "assets/images/chars/magnus/full_ostrel.webp", 15, 2, 2},
        {2, "Priscus", "assets/images/chars/priscus/full_ostrel.webp", 16, 4, 3},
        {3, "Versus", "assets/images/chars/versus/full_ostrel.webp", 9, 0, 1},
    };
    double hoursPerDay = 8, hoursUsed = 3.5;
    // A mission sits in exactly one of these: active while it runs, ready until its reward is
    // claimed. Moving the pointer across is the change of phase and leaves active null.
    std::unique_ptr<Mission> active, ready;
    // Continues after the ids 41 and 42 given out in the constructor, so a contract id in a
    // request matches one mission only.
    int nextId = 43;
    std::vector<HistoryRow> history = {
        {"12.03. 18:10 – 20:10", "2 Std", "Magnus", "Magnus", "Kisten (Silber)", "Übungsarena", "Abgeholt"},
        {"13.03. 09:00 – 09:45", "0,75 Std", "Priscus", "Magnus", "SP", "Arena von Capua", "Abgebrochen"},
    };

    // Both slots start filled, so a new start is refused until each has been emptied.
    MercenaryState() {
        // Priscus hunts for Magnus since 75 minutes; Versus came back from the practice arena.
        active = std::make_unique<Mission>();
        *active = {41, 2, 1, 2, "crates", "gold", 3, world::start() - std::chrono::minutes(75)};
        ready = std::make_unique<Mission>();
        *ready = {42, 3, 3, 1, "sp", "silver", 1, world::start() - std::chrono::minutes(90)};
        // These rows mirror the two missions above. Later status changes find a row by its
        // gladiator name and exact status text, so both must agree with the mission.
        history.push_back({"heute 08:00 – 11:00", "3 Std", "Priscus", "Magnus", "Kisten (Gold)", "Arena von Capua", "Unterwegs"});
        history.push_back({"heute 07:00 – 08:00", "1 Std", "Versus", "Versus", "SP", "Übungsarena", "Abholbereit"});
    }

    // The pointer goes into mercs and stays valid because the list keeps its size after
    // construction. Callers must handle null for an unknown id.
    Mercenary* merc(int id) {
        for (Mercenary& m : mercs)
            if (m.id == id) return &m;
        return nullptr;
    }
    bool busy(int id) const { return (active && active->charId == id) || (ready && ready->charId == id); }
    double hoursLeft() const { return std::max(0.0, hoursPerDay - hoursUsed); }
};

// Built on the first request, not when the handlers are installed. The language makes this first
// construction safe between threads.
MercenaryState& state() {
    static MercenaryState s;
    return s;
}

// Formats hours with up to two decimals and a decimal comma: 0.75 becomes "0,75", 1.5 becomes
// "1,5" and 2 becomes "2".
std::string hoursText(double h) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", h);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point must still be there while zeros are stripped, as it stops the loop: "10.00"
    // shrinks to "10." and then to "10", not to "1".
    if (!s.empty() && s.back() == '.') s.pop_back();
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

const char* arenaName(int id) {
    for (const Arena& a : kArenas)
        if (a.id == id) return a.name;
    return "?";
}

// Hours the mission has run, capped at its duration (or where it was ended).
double ranHours(const Mission& m) {
    // A cancelled mission stays frozen here, so its loot no longer grows while it waits in ready.
    if (m.cancelledAfter >= 0) return m.cancelledAfter;
    const double h = std::chrono::duration<double>(Clock::now() - m.started).count() / 3600.0;
    return std::min(h, m.hours);
}

// One crate every six minutes; SP hunts count defeated enemies, two per six minutes.
int found(const Mission& m) { return int(ranHours(m) * 10) * (m.contract == "sp" ? 2 : 1); }
// Same formula as found, but over the full duration, so the two meet when the mission ends.
// Priscus with 3 hours of crates has 30 planned and 12 found after 75 minutes.
int planned(const Mission& m) { return int(m.hours * 10) * (m.contract == "sp" ? 2 : 1); }

// The level is the one held at the moment of the call, so training during a mission still raises
// its loot. Priscus at 75 minutes: 12 crates, bonus 1.1 at level 4, so 12 * 3 * 1.1 = 39.6 is cut
// to 39 Gold, plus 12 / 4 = 3 Tränke.
Json lootOf(const Mission& m, int trainLevel) {
    const int n = found(m);
    Json loot = Json::array();
    // Less than six minutes of hunting finds nothing; the empty array is what callers turn into
    // their "no loot" wording.
    if (n == 0) return loot;
    const double bonus = 1 + 0.025 * trainLevel;
    // The contract is tested before the loot kind, because an SP mission also carries a loot
    // value, which has no effect here.
    if (m.contract == "sp") {
        loot.push_back(std::to_string(int(n * 12 * bonus)) + " SP");
    } else if (m.loot == "gold") {
        loot.push_back(std::to_string(int(n * 3 * bonus)) + " Gold");
        loot.push_back(std::to_string(n / 4) + " Tränke");
    } else {
        loot.push_back(std::to_string(int(n * 900 * bonus)) + " Silber");
        loot.push_back(std::to_string(n / 4) + " Tränke");
    }
    return loot;
}

// Serves both the active and the ready mission; the numbers come from the clock at the time of the
// call, so repeated calls show progress without any stored counter.
Json missionJson(MercenaryState& s, const Mission& m) {
    const Mercenary* who = s.merc(m.charId);
    const Mercenary* reward = s.merc(m.rewardId);
    const double ran = ranHours(m);
    // A cancelled mission has nothing left to wait for, although it ran less than its duration.
    // For Priscus at 75 minutes the result is (3 - 1.25) * 3600 = 6300 seconds.
    const int remaining = m.cancelledAfter >= 0 ? 0 : int(std::lround((m.hours - ran) * 3600));
    const std::string typeLabel = m.contract == "sp" ? "SP-Jagd" : m.loot == "gold" ? "Kisten (Gold)" : "Kisten (Silber)";
    Json lines = Json::array();
    lines.push_back("Einsatzdauer: " + hoursText(ran) + " von " + hoursText(m.hours) + " Stunden");
    lines.push_back(std::string(m.contract == "sp" ? "Besiegte Gegner: " : "Zerstörte Kisten: ") + std::to_string(found(m)));
    const Json loot = lootOf(m, who ? who->trainLevel : 0);
    std::string lootLine;
    for (const Json& l : loot) lootLine += (lootLine.empty() ? "" : ", ") + l.get<std::string>();
    lines.push_back("Beute: " + (lootLine.empty() ? std::string("keine") : lootLine));
    return {{"id", m.id},
            {"char_name", who ? who->name : "?"},
            {"reward_name", reward ? reward->name : "?"},
            {"type_label", typeLabel},
            {"arena", arenaName(m.arenaId)},
            {"unit_label", m.contract == "sp" ? "Gegner besiegt" : "Kisten zerstört"},
            {"lines", lines},
            {"loot", loot},
            {"progress", m.hours > 0 ? ran / m.hours * 100 : 100},
            {"remaining_sec", std::max(remaining, 0)},
            {"current", found(m)},
            {"total", planned(m)}};
}

// Builds the whole view and is also the one place where a mission that ran its full time moves to
// ready. No timer does this, so a claim depends on a GET having come first.
Json reply(MercenaryState& s) {
    // A running mission whose time is up is waiting for its reward.
    if (s.active && ranHours(*s.active) >= s.active->hours && !s.ready) {
        // The check for an empty ready slot above keeps an unclaimed reward from being
        // overwritten. Until it is claimed, a finished mission stays active with 0 seconds
        // remaining.
        s.ready = std::move(s.active);
        // One mission at most is active, so the status text alone is enough to find its row.
        for (HistoryRow& row : s.history)
            if (row.status == "Unterwegs") row.status = "Abholbereit";
    }
    Json chars = Json::array();
    for (const Mercenary& m : s.mercs) {
        Json arenas = Json::array();
        for (int i = 0; i < m.arenas && i < int(kArenas.size()); ++i) arenas.push_back({{"id", kArenas[i].id}, {"name", kArenas[i].name}});
        const bool canTrain = m.trainLevel < 10;
        // train_bonus is the factor from lootOf in percent, and the two must change together. At
        // level 4 the next step is priced at 100 gold, 125000 silver, 4 / 3 = 1 platin and 10
        // stahlerz.
        chars.push_back({{"id", m.id},
                         {"name", m.name},
                         {"image", m.image},
                         {"level", m.level},
                         {"train_level", m.trainLevel},
                         {"train_max", 10},
                         {"train_bonus", 2.5 * m.trainLevel},
                         {"train_cost",
                          {{"gold", 20 * (m.trainLevel + 1)},
                           {"silver", 25000 * (m.trainLevel + 1)},
                           {"platin", m.trainLevel / 3},
                           {"stahlerz", 2 * (m.trainLevel + 1)}}},
                         {"can_train", canTrain},
                         {"busy", s.busy(m.id)},
                         {"league", m.arenas >= 3 ? "Silberliga" : "Bronzeliga"},
                         {"arenas", arenas}});
    }
    const double left = s.hoursLeft();
    // The limits 0.5 and 4 are repeated in the start action and must match it. With 3.5 of 8 hours
    // used, 4.5 are left: pct rounds 56.25 to 56 and hours_max is capped at 4.
    Json budget = {{"label", "Söldner-Zeit heute"},
                   {"value", hoursText(left) + " Std"},
                   {"total", " / " + hoursText(s.hoursPerDay) + " Std"},
                   {"hint", "Die Söldner-Zeit füllt sich jeden Tag um Mitternacht wieder auf."},
                   {"duration_hint", "0,5 bis " + hoursText(std::min(left, 4.0)) + " Stunden"},
                   {"pct", int(std::lround(left / s.hoursPerDay * 100))},
                   {"empty", left < 0.5},
                   {"can_start", left >= 0.5},
                   {"hours_max", std::min(left, 4.0)}};
    Json history = Json::array();
    // Rows are appended as missions start, so walking backwards puts the latest first.
    for (auto it = s.history.rbegin(); it != s.history.rend(); ++it)
        history.push_back({{"when", it->when},
                           {"duration", it->duration},
                           {"char_name", it->charName},
                           {"reward_name", it->rewardName},
                           {"hunt", it->hunt},
                           {"arena", it->arena},
                           {"status", it->status}});
    Json r = {{"ok", true},
              {"view", "soeldner"},
              {"subheader", "SÖLDNER:"},
              {"title", "Söldner anheuern"},
              {"sub", "Schicke einen Gladiator auf die Jagd, während du selbst kämpfst."},
              {"budget", budget},
              {"chars", chars},
              {"history", history}};
    // The keys are left out when a slot is empty, rather than sent as null.
    if (s.active) r["active"] = missionJson(s, *s.active);
    if (s.ready) r["ready"] = missionJson(s, *s.ready);
    return r;
}

// The braces become a JSON object because each inner pair begins with a string.
Json refuse(const std::string& message) { return {{"ok", false}, {"message", message}}; }

void setHistoryStatus(MercenaryState& s, const std::string& charName, const char* from, const char* to) {
    for (HistoryRow& row : s.history)
        if (row.charName == charName && row.status == from) row.status = to;
}

// Each action checks everything before its first write, so a refused request leaves the state as
// it was. The answer holds just ok and a message; the changed view comes from the next GET.
Json act(MercenaryState& s, const fakes::RecordedRequest& r) {
    const std::string action = r.field("merc_action");
    if (action == "train_upgrade") {
        // atoi gives 0 for text that does not start with a number. No gladiator has id 0, so such
        // input ends in the refusal below.
        Mercenary* m = s.merc(std::atoi(r.field("character_id").c_str()));
        if (!m) return refuse("Unbekannter Gladiator.");
        if (m->trainLevel >= 10) return refuse("Das Training ist schon am Ziel.");
        ++m->trainLevel;
        return {{"ok", true}, {"message", m->name + " trainiert jetzt auf Stufe " + std::to_string(m->trainLevel) + "."}};
    }
    if (action == "start") {
        Mercenary* m = s.merc(std::atoi(r.field("character_id").c_str()));
        Mercenary* reward = s.merc(std::atoi(r.field("reward_character_id").c_str()));
        const int arena = std::atoi(r.field("arena_id").c_str());
        std::string hours = r.field("duration_hours");
        // Accepts the German form: "1,5" becomes "1.5" before strtod reads it.
        std::replace(hours.begin(), hours.end(), ',', '.');
        char* end = nullptr;
        const double h = std::strtod(hours.c_str(), &end);
        if (!m || !reward) return refuse("Unbekannter Gladiator.");
        if (s.active || s.ready) return refuse("Es ist schon ein Söldner unterwegs.");
        if (arena < 1 || arena > m->arenas) return refuse("Diese Arena ist für " + m->name + " nicht frei.");
        // The end pointer catches trailing text such as "2h". The negated comparison also refuses
        // NaN, which strtod accepts and for which h < 0.5 would be false.
        if (hours.empty() || end == hours.c_str() || *end != '\0' || !(h >= 0.5))
            return refuse("Bitte eine Einsatzdauer ab 0,5 Stunden angeben.");
        // Two separate limits: with 4.5 hours left, 4.2 is still refused because one mission may
        // last 4 at most.
        if (h > s.hoursLeft() || h > 4) return refuse("So viel Söldner-Zeit ist heute nicht mehr übrig.");
        // Unknown values fall back to crates and silver instead of being refused, so the rest of
        // the code meets just these known words.
        const std::string contract = r.field("contract_type") == "sp" ? "sp" : "crates";
        const std::string loot = r.field("crate_loot_type") == "gold" ? "gold" : "silver";
        s.active = std::make_unique<Mission>();
        *s.active = {s.nextId++, m->id, reward->id, arena, contract, loot, h, Clock::now()};
        // The full duration is charged at the start; cancel gives back the part that was not used.
        s.hoursUsed += h;
        s.history.push_back({"heute, gerade eben", hoursText(h) + " Std", m->name, reward->name,
                             contract == "sp" ? "SP" : loot == "gold" ? "Kisten (Gold)" : "Kisten (Silber)", arenaName(arena),
                             "Unterwegs"});
        return {{"ok", true}, {"message", m->name + " ist aufgebrochen."}};
    }
    if (action == "claim") {
        const int id = std::atoi(r.field("contract_id").c_str());
        if (!s.ready || s.ready->id != id) return refuse("Dieser Vertrag wartet nicht auf eine Abholung.");
        const Mercenary* m = s.merc(s.ready->charId);
        // Must come before the reset below, which destroys the mission the loot is worked out
        // from.
        const Json loot = lootOf(*s.ready, m ? m->trainLevel : 0);
        std::string text;
        for (const Json& l : loot) text += (text.empty() ? "" : ", ") + l.get<std::string>();
        // A cancelled mission's row already reads "Abgebrochen", so it does not match here and
        // keeps that status after the claim.
        if (m) setHistoryStatus(s, m->name, "Abholbereit", "Abgeholt");
        s.ready.reset();
        return {{"ok", true}, {"message", "Belohnung abgeholt: " + (text.empty() ? std::string("keine Beute") : text) + "."}};
    }
    if (action == "cancel") {
        const int id = std::atoi(r.field("contract_id").c_str());
        if (!s.active || s.active->id != id) return refuse("Dieser Vertrag läuft nicht.");
        if (s.ready) return refuse("Hole zuerst die wartende Belohnung ab.");
        // Read once and stored, so refund and loot rest on the same time. Cancelling Priscus after
        // 1.25 of 3 hours returns 1.75 and takes hoursUsed from 3.5 to 1.75. After the full time
        // the refund is 0.
        s.active->cancelledAfter = ranHours(*s.active);
        // The unused time goes back into the budget.
        s.hoursUsed = std::max(0.0, s.hoursUsed - (s.active->hours - s.active->cancelledAfter));
        // Looked up before the move below, after which active is null.
        const Mercenary* m = s.merc(s.active->charId);
        if (m) setHistoryStatus(s, m->name, "Unterwegs", "Abgebrochen");
        s.ready = std::move(s.active);
        return {{"ok", true}, {"message", "Einsatz beendet. Die Beute wartet auf dich."}};
    }
    return refuse("Unbekannte Aktion.");
}

} // namespace

// Both methods share one address. Refusals are sent with status 200 as well, so a client has to
// look at "ok" to tell them apart.
void installMercenaryData(fakes::FakeWeb& web, const std::string& api) {
    web.onHandler("GET", api + "client/soeldner.php", [](const fakes::RecordedRequest&) {
        MercenaryState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The JSON is built and turned into text while the lock is still held, so a POST cannot
        // change the state halfway through.
        return fakes::Reply{200, reply(s).dump()};
    });
    web.onHandler("POST", api + "client/soeldner.php", [](const fakes::RecordedRequest& r) {
        MercenaryState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return fakes::Reply{200, act(s, r).dump()};
    });
}

} // namespace devserver
