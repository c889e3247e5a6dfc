// The development server's market: the merchant's offers in every category, each account's own
// depot, item belt, recipes and messages, one auction house for everybody whose rounds run in real
// time, and five gladiators for sale. Every action changes this state and the asking account's
// purse; weapons, armour and gladiators bought go into his camp, where the market also sees what he
// owns. So buying, bidding and moving items round-trip as they would against the real back end.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/market_pictures.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

namespace {

using fakes::ItemShape;
using fakes::Reply;
using Json = nlohmann::json;

// One entry on the merchant's list. The samples fill it by position, so the order of the members
// is part of the contract: a member put in the middle shifts the values after it. buy() charges
// price; priceBase is only passed on to the client.
struct Offer {
    int id;
    // Selects the page the offer appears on, and its wording matters too: forTheCamp() looks for
    // "_waffen" or "_ruestung" in it to decide whether a purchase goes to the camp or to the
    // depot.
    std::string category;
    std::string name;
    ItemShape shape;
    uint32_t colour;
    std::string desc;
    int stars, starsLit;
    bool gold;
    int strength, range, defense;
    double price, priceBase;
    bool buyAgain = false; // it may be bought again once owned
    bool canBuy = true;
    std::string confirm; // "", "gate", "repurchase", "gold_drop"
    std::string confirmTitle, confirmText;
};

// A stack of one item kind, split between depot and belt. The two counts are disjoint, so the
// account owns depot + belt pieces.
struct DepotItem {
    int id; // the merchant's item id
    // 0 means the account has never owned it. The entry is still listed and can be bought, but
    // depotByInv() and deleteItem() pass over it until a purchase gives it a number.
    int invId;
    std::string name;
    ItemShape shape;
    uint32_t colour;
    std::string desc;
    int depot;
    int belt = 0;
    int beltSlot = 0; // 1..9, 0 = not on the belt
    double price, priceBase;
    bool gold = false;
    bool disabled = false;
};

// A lot in the running round, put up by the house or by a player. An ended lot stays in the vector
// until the round turns, because advance() reads the winners from it.
struct Auction {
    int id;
    std::string name;
    ItemShape shape;
    uint32_t colour;
    bool gold;
    bool player = false;
    std::string seller;
    // Seconds on the steadyNow() clock, so it can only be compared with another value from there,
    // never with the time of day.
    double endsAt;
    std::string bidder = "Noch niemand"; // a sample name or the leading account's user name
    double highest = 0;
    int amount = 1;
    // bid() checks this only for gold lots; the silver lots of the house carry 0 here.
    int start = 0;
};

struct Recipe {
    std::string name;
    int qty;
    int invId;
};

constexpr double kRoundSeconds = 600;
constexpr double kGladiatorPrice = 250000;
// The client gets this figure in the snapshot, and startAuction() enforces it. The refusal text
// there spells the number out, so both have to change together.
constexpr int kRecipeMinGold = 1500000;

// A monotonic clock: setting the system time neither ends auctions early nor prolongs them. Its
// starting point is arbitrary, which is why only differences such as seconds left go to the
// client.
double steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string clockText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // "%H:%M" gives five characters and the terminator, so eight bytes are enough.
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

// Has to read the same as the default of Auction::bidder. advance() compares the two as text to
// tell an unsold lot, and a player's lot starts with that default.
constexpr const char* kNobody = "Noch niemand";

// One account's side of the market: the merchant's offers as he meets them (a repurchase he has
// confirmed once is not asked again), his depot and belt, his recipes and the message of his last
// action.
struct Holdings {
    std::vector<Offer> offers;
    std::vector<DepotItem> depot;
    std::vector<Recipe> recipes;
    // Starts above the sample depot's numbers, which run from 2001, so a number handed out later
    // cannot meet one of those.
    int nextInvId = 3001;
    std::string flash;
    bool flashError = false;

    // Keeps a single message: a second action before the next snapshot replaces the first one's
    // text. Refusals do not come through here, they travel in the reply itself.
    void say(std::string text, bool isError = false) {
        flash = std::move(text);
        flashError = isError;
    }

    // The pointer goes into the depot vector, so it must not be kept across a push_back or erase.
    // Asking for 0 finds nothing, although never owned items carry that number.
    DepotItem* depotByInv(int invId) {
        for (DepotItem& d : depot)
            if (d.invId == invId && invId > 0) return &d;
        return nullptr;
    }
};

std::vector<Offer> sampleOffers();
std::vector<DepotItem> sampleDepot();

// Everything the sample market remembers while the server runs: one auction house and each
// account's holdings, made from the samples when he first asks.
struct Market {
    // Taken by the two request handlers for the whole request. The functions below rely on that
    // and must not lock it themselves, since a std::mutex cannot be taken twice by the same
    // thread.
    std::mutex mutex;
    std::vector<Auction> auctions;
    std::vector<Json> history;
    double roundEnd = 0;
    // Runs on across rounds, so a late bid with the id of a past round's lot finds nothing instead
    // of hitting a new lot. The first round uses 501 to 505.
    int nextAuctionId = 501;
    // A std::map keeps its elements in place, so the reference asker() returns stays valid when
    // another account is added.
    std::map<int64_t, Holdings> accounts;

    Holdings& asker() {
        // Looks up and inserts in one step; fresh is true only on an account's first request, so
        // the samples are filled in once and later changes are kept.
        const auto [it, fresh] = accounts.try_emplace(askingUserId());
        if (fresh) {
            it->second.offers = sampleOffers();
            it->second.depot = sampleDepot();
            it->second.recipes = {{"Rezept: Flammenschwert", 2, 901}, {"Rezept: Eisenhaut", 1, 902}, {"Rezept: Sturmbogen", 3, 903}};
        }
        return it->second;
    }

    // A new round: the house's auctions end at staggered times inside it.
    void newRound(double now) {
        // Appends the lots without clearing the list; advance() empties it first. The longest lot
        // ends at 590 of the 600 seconds, so every house lot is over before the round is.
        roundEnd = now + kRoundSeconds;
        struct Lot {
            const char* name;
            ItemShape shape;
            uint32_t colour;
            bool gold;
            double after;
            int amount;
            int start;
            const char* bidder;
            double highest;
        } lots[] = {
            {"Goldenes Kurzschwert", ItemShape::Sword, 0xE0B030, true, 45, 1, 400, kNobody, 0},
            {"Schriftrolle der Ausdauer", ItemShape::Scroll, 0x7A3AA0, false, 119, 3, 0, "Varro", 1800},
            {"Platinhelm", ItemShape::Helmet, 0xD8D8E8, true, 300, 1, 900, kNobody, 0},
            {"Heiltrank (groß)", ItemShape::Potion, 0xC02828, false, 420, 10, 0, "Tertia", 650},
            {"Ebenholzspeer", ItemShape::Spear, 0x8A5A30, false, kRoundSeconds - 10, 1, 0, kNobody, 0},
        };
        for (const Lot& lot : lots) {
            // Only the first five members are given here; player stays false and seller empty,
            // which marks the lot as the house's own.
            Auction a{nextAuctionId++, lot.name, lot.shape, lot.colour, lot.gold};
            a.endsAt = now + lot.after;
            a.amount = lot.amount;
            a.start = lot.start;
            a.bidder = lot.bidder;
            a.highest = lot.highest;
            auctions.push_back(a);
        }
    }

    // Ended auctions go to the last round's list once the whole round is over.
    void advance(double now) {
        // Rounds turn only when a snapshot is asked for. After a long pause just one round is
        // closed, and the new one counts from now: a round due at second 600 but first seen at
        // 1500 is followed by one ending at 2100, not at 1200.
        if (now < roundEnd) return;
        // The history holds one round only, so the previous list goes before the lots just ended
        // are written into it.
        history.clear();
        for (const Auction& a : auctions)
            history.push_back({{"when", clockText()},
                               {"who", a.bidder == kNobody ? "Niemand" : a.bidder},
                               {"what", a.name + (a.amount > 1 ? " x" + std::to_string(a.amount) : "")}});
        // Comes after the history was taken from the lots and before newRound(), which would
        // otherwise add its lots behind the old ones.
        auctions.clear();
        newRound(now);
    }
};

// Returns a fresh list each time. Every account gets its own copy, so clearing a confirmation for
// one account leaves the others' offers as they were.
std::vector<Offer> sampleOffers() {
    std::vector<Offer> o;
    auto add = [&](Offer offer) { o.push_back(std::move(offer)); };
    // Gold weapons: one with the gold-drop confirmation, one for higher levels only, one that may be
    // bought again once owned. What the camp holds reads as owned ("Eisenhelm" for gladius).
    add({101, "gold_waffen", "Goldener Gladius", ItemShape::Sword, 0xE8B830, "Eine Klinge, die im Sand der Arena glänzt.",
         5, 4, true, 48, 2, 0, 1200, 1200});
    // The two flags after the prices are buyAgain and canBuy. They have to be written out here,
    // although they equal the defaults, to reach the confirm texts behind them.
    add({102, "gold_waffen", "Goldene Doppelaxt", ItemShape::Axe, 0xE0A828,
         "Schwer, aber jeder Hieb trifft mit voller Wucht. Legt die bisherige Goldwaffe ab.", 5, 3, true, 62, 1, 0, 1800,
         1800, false, true, "gold_drop", "Goldwaffe tauschen",
         "Deine bisherige Goldwaffe wird beim Kauf abgelegt. Fortfahren?"});
    // An example of a reduced price: 950 gold is charged, while 1250 goes out as price_base.
    add({103, "gold_waffen", "Sonnenspeer", ItemShape::Spear, 0xF0C840, "Reicht weiter als jedes andere Gold-Eisen.", 4, 4,
         true, 40, 5, 0, 950, 1250});
    // Refused for every account: buy() stops at the gate or at canBuy being false and answers with
    // the confirm text. No level is looked up.
    add({104, "gold_waffen", "Kaiserklinge", ItemShape::Sword, 0xD89820, "Nur für Gladiatoren ab Stufe 20.", 5, 5, true, 80,
         2, 0, 5000, 5000, false, false, "gate", "Stufe zu niedrig",
         "Die Kaiserklinge kann erst ab Stufe 20 erworben werden."});
    add({105, "gold_waffen", "Goldener Dreizack", ItemShape::Spear, 0xE0B838, "Wer einen führt, darf einen zweiten kaufen.", 4,
         2, true, 44, 4, 0, 1100, 1100, true});
    add({111, "gold_ruestung", "Goldener Brustpanzer", ItemShape::Armour, 0xE8B830, "Glänzt und schützt zugleich.", 5, 4,
         true, 0, 0, 55, 1500, 1500});
    add({112, "gold_ruestung", "Goldhelm des Siegers", ItemShape::Helmet, 0xF0C040, "Ein Helm für die Ehrenrunde.", 4, 3,
         true, 0, 0, 30, 700, 900});
    add({113, "gold_ruestung", "Goldschild", ItemShape::Shield, 0xE0B030, "Schon einmal besessen: Rückkauf möglich.", 4, 4,
         true, 0, 0, 42, 1000, 1000, false, true, "repurchase", "Rückkauf",
         "Du hattest diesen Schild bereits. Erneut kaufen?"});
    add({121, "platin_waffen", "Platinschwert", ItemShape::Sword, 0xD8D8E8, "Kühles Metall, heiße Kämpfe.", 5, 5, true, 70, 2,
         0, 3200, 4000});
    add({122, "platin_waffen", "Platinaxt", ItemShape::Axe, 0xC8C8D8, "Spaltet Schilde.", 5, 4, true, 75, 1, 0, 3400, 3400});
    add({131, "platin_ruestung", "Platinpanzer", ItemShape::Armour, 0xD8D8E8, "Die beste Rüstung des Händlers.", 5, 5, true,
         0, 0, 80, 3600, 3600});
    add({132, "platin_ruestung", "Platinschild", ItemShape::Shield, 0xC8C8D8, "Leicht und fest.", 5, 4, true, 0, 0, 60, 2800,
         2800});
    // The depot samples hold an item of the same name under id 201. Buying 141 adds to that stack,
    // because deposit() matches names and not ids.
    add({141, "items", "Heiltrank", ItemShape::Potion, 0xC02828, "Stellt im Kampf Lebenspunkte wieder her.", 0, 0, false, 0, 0,
         0, 150, 150});
    add({142, "items", "Pfeilbündel", ItemShape::Arrows, 0x9A9AA8, "Zwanzig Pfeile für den Bogen.", 0, 0, false, 0, 0, 0, 80,
         100});
    add({151, "silber_waffen", "Eisenschwert", ItemShape::Sword, 0xA8A8B0, "Solide Schmiedearbeit.", 3, 2, false, 22, 2, 0,
         2400, 2400});
    add({152, "silber_waffen", "Kurzspeer", ItemShape::Spear, 0x9A9AA8, "Für den schnellen Stoß.", 3, 1, false, 18, 4, 0, 1900,
         2500});
    add({153, "silber_waffen", "Holzfälleraxt", ItemShape::Axe, 0x8A8A90, "Mehr Werkzeug als Waffe.", 2, 2, false, 15, 1, 0,
         900, 900});
    add({161, "silber_ruestung", "Lederrüstung", ItemShape::Armour, 0x8A5A30, "Leicht und beweglich.", 2, 1, false, 0, 0, 12,
         1500, 1500});
    add({162, "silber_ruestung", "Eisenhelm", ItemShape::Helmet, 0xA8A8B0, "Schützt den Kopf.", 3, 2, false, 0, 0, 18, 2200,
         2200});
    add({163, "silber_ruestung", "Rundschild", ItemShape::Shield, 0x8A6A40, "Aus Eichenholz mit Eisenrand.", 3, 3, false, 0, 0,
         20, 2600, 3000});
    // Listed only, as canBuy is false and there is no confirm text, so buy() answers "Nicht
    // kaufbar.". The sale itself goes through buyGladiator(). Its scroll picture also serves the
    // players' recipe auctions, see startAuction().
    add({171, "gladiatoren", "Gladiatorenvertrag", ItemShape::Scroll, 0xB08020, "Gladiatoren findest Du unten.", 0, 0, false,
         0, 0, 0, kGladiatorPrice, kGladiatorPrice, false, false});
    return o;
}

std::vector<DepotItem> sampleDepot() {
    struct Row {
        const char* name;
        ItemShape shape;
        uint32_t colour;
        const char* desc;
        int depot;
        double price;
        double base;
        bool gold;
        bool disabled;
    } rows[] = {
        {"Heiltrank", ItemShape::Potion, 0xC02828, "Stellt im Kampf Lebenspunkte wieder her.", 12, 150, 150, false, false},
        {"Großer Heiltrank", ItemShape::Potion, 0xE04040, "Stellt viele Lebenspunkte wieder her.", 4, 420, 500, false, false},
        {"Manatrank", ItemShape::Potion, 0x3050C0, "Füllt die Ausdauer auf.", 7, 180, 180, false, false},
        {"Gifttrank", ItemShape::Potion, 0x40A030, "Die nächste Klinge trifft mit Gift.", 2, 25, 25, true, false},
        {"Pfeilbündel", ItemShape::Arrows, 0x9A9AA8, "Zwanzig Pfeile für den Bogen.", 60, 80, 100, false, false},
        {"Feuerpfeile", ItemShape::Arrows, 0xE06020, "Pfeile, die beim Treffer brennen.", 20, 12, 12, true, false},
        {"Eisenlegierung", ItemShape::Alloy, 0xA0A0A8, "Verstärkt Silberwaffen beim Schmied.", 9, 300, 300, false, false},
        {"Goldlegierung", ItemShape::Alloy, 0xE0B030, "Verstärkt Goldwaffen beim Schmied.", 3, 40, 40, true, false},
        {"Platinlegierung", ItemShape::Alloy, 0xD8D8E8, "Verstärkt Platinwaffen beim Schmied.", 1, 90, 90, true, false},
        {"Schriftrolle der Stärke", ItemShape::Scroll, 0xA03030, "Mehr Schaden für einen Kampf.", 5, 600, 600, false, false},
        {"Schriftrolle der Eile", ItemShape::Scroll, 0x3080C0, "Schnellere Schritte für einen Kampf.", 3, 650, 650, false, false},
        {"Schriftrolle des Schutzes", ItemShape::Scroll, 0x30A060, "Weniger Schaden für einen Kampf.", 0, 650, 650, false, false},
        {"Wurfaxt", ItemShape::Axe, 0x8A8A90, "Fliegt weit, trifft hart.", 6, 220, 220, false, false},
        {"Wurfspeer", ItemShape::Spear, 0x9A7A50, "Für den Angriff aus der Ferne.", 8, 260, 260, false, false},
        {"Ersatzschild", ItemShape::Shield, 0x8A6A40, "Wenn der alte splittert.", 1, 900, 900, false, false},
        {"Ersatzhelm", ItemShape::Helmet, 0xA8A8B0, "Wenn der alte verbeult ist.", 1, 800, 800, false, false},
        {"Verbandszeug", ItemShape::Scroll, 0xE8E0D0, "Stoppt Blutungen.", 15, 60, 60, false, false},
        {"Kriegsbemalung", ItemShape::Potion, 0x802080, "Macht Eindruck beim Einzug.", 2, 15, 15, true, false},
        {"Jubiläumstrank", ItemShape::Potion, 0xF0D060, "Nur zum Jubiläum erhältlich.", 1, 5, 5, true, true},
        {"Übungsschwert", ItemShape::Sword, 0x8A6A40, "Aus Holz, für das Training.", 2, 50, 50, false, false},
        {"Sandsack", ItemShape::Armour, 0xB09060, "Zum Üben der Schläge.", 1, 120, 120, false, true},
        {"Kampfrausch", ItemShape::Potion, 0xD06010, "Neu beim Händler.", 0, 35, 35, true, false},
    };
    std::vector<DepotItem> out;
    // Ids and inventory numbers follow the order of the rows, so the first potion is 201 with
    // 2001. A row inserted in the middle renumbers those after it and moves the fixed positions 0
    // and 11 used below.
    int id = 201, inv = 2001;
    for (const Row& r : rows) {
        DepotItem d{id++, inv++, r.name, r.shape, r.colour, r.desc, r.depot};
        d.price = r.price;
        d.priceBase = r.base;
        d.gold = r.gold;
        d.disabled = r.disabled;
        out.push_back(d);
    }
    // A never owned item: nothing in the inventory yet, so it cannot be dragged or disposed of.
    out.back().invId = 0;
    // Two items already lie on the belt; one of them only there.
    out[0].depot = 8, out[0].belt = 4, out[0].beltSlot = 1;
    // This row has 0 in the depot, so its two pieces exist on the belt alone; taking it off the
    // belt brings the depot to 2.
    out[11].belt = 2, out[11].beltSlot = 3;
    return out;
}

// Weapons and armour go into the camp, and the merchant knows what the camp holds.
bool forTheCamp(const Offer& o) {
    // Covers the gold, platinum and silver categories alike. "items" and "gladiatoren" contain
    // neither ending.
    return o.category.find("_waffen") != std::string::npos || o.category.find("_ruestung") != std::string::npos;
}
// Asks the camp by name, so an offer must be called exactly what the camp calls the item. Nothing
// is stored here, and a purchase shows in the next snapshot without further bookkeeping.
bool ownedByTheAsker(const Offer& o) { return forTheCamp(o) && campOwns(o.name); }

Json offerJson(const Offer& o) {
    return {{"id", o.id},
            {"name", o.name},
            {"image", fakes::itemPicturePath(o.shape, o.colour)},
            {"desc", o.desc},
            {"stars", o.stars},
            {"stars_lit", o.starsLit},
            {"gold", o.gold},
            {"strength", o.strength},
            {"range", o.range},
            {"defense", o.defense},
            {"price", o.price},
            {"price_base", o.priceBase},
            {"owned", ownedByTheAsker(o)},
            {"buy_again", o.buyAgain},
            {"can_buy", o.canBuy},
            {"confirm", o.confirm},
            {"confirm_title", o.confirmTitle},
            {"confirm_text", o.confirmText}};
}

// The belt position is left out on purpose of the belt list in snapshotOf(), where the place in
// the array tells the slot.
Json depotJson(const DepotItem& d) {
    return {{"id", d.id},
            {"inv_id", d.invId},
            {"name", d.name},
            {"desc", d.desc},
            {"image", fakes::itemPicturePath(d.shape, d.colour)},
            {"depot", d.depot},
            {"belt", d.belt},
            {"price", d.price},
            {"price_base", d.priceBase},
            {"gold", d.gold},
            {"disabled", d.disabled}};
}

// Reading also changes state: it may turn the round, create the account's holdings and use up his
// message. The caller must therefore hold the market's mutex.
Json snapshotOf(Market& m, const fakes::RecordedRequest& r) {
    // Read once, so the round's countdown and the seconds left of all lots refer to the same
    // moment.
    const double now = steadyNow();
    m.advance(now);
    Holdings& mine = m.asker();
    const std::string me = askingPlayer().username;
    const std::string view = r.param("view"), cat = r.param("cat");
    const Balances b = balances();
    Json s = {{"ok", true}, {"silver", b.silver}, {"gold", b.gold}};
    // The message of the last action goes out with whichever view is asked for next, and only
    // once, since it is cleared after being copied.
    if (!mine.flash.empty()) {
        s["message"] = mine.flash;
        s["message_error"] = mine.flashError;
        mine.flash.clear();
    }
    if (view == "auction") {
        s["countdown_sec"] = std::max(0.0, std::ceil(m.roundEnd - now));
        Json auctions = Json::array(), leads = Json::array();
        for (const Auction& a : m.auctions) {
            // Rounded up, so a lot with 0.2 seconds left still reads 1. It reaches 0 only when
            // endsAt has passed, the same moment from which bid() refuses.
            const int left = static_cast<int>(std::max(0.0, std::ceil(a.endsAt - now)));
            // An ended lot leaves the running list; the round's history names its winner.
            if (left <= 0) continue;
            // The asker's own lead reads "Du"; anyone else's by his name.
            auctions.push_back({{"id", a.id},
                                {"name", a.name},
                                {"image", fakes::itemPicturePath(a.shape, a.colour)},
                                {"gold", a.gold},
                                {"player", a.player},
                                {"seller", a.seller},
                                {"seconds_left", left},
                                {"bidder", a.bidder == me ? "Du" : a.bidder},
                                {"amount", a.amount},
                                {"start", a.start},
                                {"own", a.player && a.seller == me}});
            if (a.bidder == me) leads.push_back(a.name);
        }
        s["auctions"] = auctions;
        s["leads"] = leads;
        if (r.param("history") == "1") s["history"] = m.history;
        s["recipes_enabled"] = true;
        s["recipe_min_gold"] = kRecipeMinGold;
        Json recipes = Json::array();
        for (const Recipe& rc : mine.recipes) recipes.push_back({{"name", rc.name}, {"qty", rc.qty}, {"inv_id", rc.invId}});
        s["recipes"] = recipes;
        return s;
    }
    // Created as an array, so an unknown or empty category gives an empty list rather than null.
    Json items = Json::array();
    for (const Offer& o : mine.offers)
        if (o.category == cat) items.push_back(offerJson(o));
    s["items"] = items;
    if (cat == "gold_waffen") s["doppler"] = "Doppelte Treuepunkte auf alle Goldwaffen bis Sonntag!";
    if (cat == "items") {
        Json depot = Json::array(), belt = Json::array();
        for (const DepotItem& d : mine.depot) depot.push_back(depotJson(d));
        // The list has nine entries whatever lies on the belt: slot k is entry k - 1, and a free
        // slot is an object with inv_id 0.
        for (int k = 1; k <= 9; ++k) {
            Json slot = {{"inv_id", 0}};
            for (const DepotItem& d : mine.depot)
                if (d.beltSlot == k)
                    slot = {{"inv_id", d.invId},
                            {"image", fakes::itemPicturePath(d.shape, d.colour)},
                            {"qty", d.belt},
                            {"name", d.name}};
            belt.push_back(slot);
        }
        s["depot"] = depot;
        s["belt"] = belt;
    }
    if (cat == "gladiatoren") {
        Json list = Json::array();
        const std::vector<MarketGladiator> gladiators = marketGladiators();
        for (size_t i = 0; i < gladiators.size(); ++i) {
            const MarketGladiator& g = gladiators[i];
            // The picture number comes from the position in the list, not from the id: id 11
            // stands first and gets gladiator-1.webp. Reordering marketGladiators() would swap the
            // portraits.
            list.push_back({{"id", g.id},
                            {"name", g.name},
                            {"image", "assets/images/market/gladiator-" + std::to_string(i + 1) + ".webp"},
                            {"ability", g.ability},
                            {"owned", campHasGladiator(g.id)}});
        }
        s["gladiators"] = list;
        s["gladiator_price"] = kGladiatorPrice;
    }
    return s;
}

Reply ok() { return Reply{200, R"({"ok":true})"}; }
// Still status 200; the client has to look at "ok" to see the refusal.
Reply refuse(const std::string& message) { return Reply{200, Json{{"ok", false}, {"message", message}}.dump()}; }
// The back end's way of saying "understood, but not possible".
Reply notPossible(const std::string& message) {
    return Reply{200, Json{{"ok", true}, {"json", {{"status", "error"}, {"message", message}}}}.dump()};
}

// Missing, non-numeric and out-of-range values all give 0, while std::stoi accepts trailing text,
// so "12x" gives 12. Callers treat 0 as no match, except updateSlot(), where slot 0 has a meaning
// of its own.
int intField(const fakes::RecordedRequest& r, const char* name) {
    const std::string v = r.field(name);
    try {
        return v.empty() ? 0 : std::stoi(v);
    } catch (...) {
        return 0;
    }
}

// Takes the price from the balance of its currency; false when it does not suffice.
bool pay(double amount, bool gold) {
    Balances b = balances();
    // Refers into the local copy b, so nothing has changed for the account until setBalances()
    // writes the whole pair back.
    double& purse = gold ? b.gold : b.silver;
    // The small margin lets a purse pass that is short only by floating-point rounding.
    if (purse + 1e-9 < amount) return false;
    purse -= amount;
    setBalances(b);
    return true;
}

// What a weapon or armour offer brings into the camp: its picture and figures, and for a weapon
// a model and damage of its kind in the arena (a spear is thrown).
CampPurchase purchaseOf(const Offer& o) {
    CampPurchase p;
    p.name = o.name;
    p.image = fakes::itemPicturePath(o.shape, o.colour);
    p.weapon = o.category.find("_waffen") != std::string::npos;
    p.gold = o.gold;
    p.strength = o.strength;
    p.defense = o.defense;
    // The shape alone picks model and damage; strength goes along as a separate figure. Gold and
    // silver axes or swords differ in the model but deal the same damage.
    if (o.shape == ItemShape::Spear) {
        p.ranged = true;
        p.model = "/assets/models/lanze.glb";
        p.arenaDamage = 14;
    } else if (o.shape == ItemShape::Axe) {
        p.model = o.gold ? "/assets/models/halbmondgold.glb" : "/assets/models/halbmondaxt.glb";
        p.arenaDamage = 15;
    } else {
        p.model = o.gold ? "/assets/models/goldgladius.glb" : "/assets/models/silbergladius.glb";
        p.arenaDamage = 20;
    }
    return p;
}

// Items from the merchant go into the depot, onto the entry of the same name when there is one.
void deposit(Holdings& mine, const Offer& o) {
    // An offer and a depot entry for the same goods have different ids, so the name joins them.
    // Renaming a sample in one list only would give the account a second stack.
    for (DepotItem& d : mine.depot)
        if (d.name == o.name) {
            d.depot += 1;
            if (d.invId <= 0) d.invId = mine.nextInvId++;
            return;
        }
    // Reached when no entry has that name, for example after the stack was disposed of. The new
    // entry takes over the offer's id, so buy() finds it in the depot next time and then honours
    // the amount.
    DepotItem d{o.id, mine.nextInvId++, o.name, o.shape, o.colour, o.desc, 1};
    d.price = o.price;
    d.priceBase = o.priceBase;
    d.gold = o.gold;
    mine.depot.push_back(d);
}

Reply buy(Holdings& mine, const fakes::RecordedRequest& r) {
    const int itemId = intField(r, "item_id");
    // A missing amount becomes 1. Only depot items use it; an offer below is sold one piece at a
    // time.
    const int amount = std::clamp(intField(r, "amount"), 1, 10000);
    // The depot comes first, so an id present in both lists is treated as restocking.
    for (DepotItem& d : mine.depot) {
        if (d.id != itemId) continue;
        if (d.disabled) return refuse("Dieses Item ist derzeit nicht kaufbar.");
        // Payment is the last check, and the stack grows only after it: three potions at 150 need
        // 450 silver, and with less neither purse nor depot changes.
        if (!pay(d.price * amount, d.gold)) return refuse(d.gold ? "Nicht genug Gold." : "Nicht genug Silber.");
        d.depot += amount;
        if (d.invId <= 0) d.invId = mine.nextInvId++;
        mine.say(std::to_string(amount) + "x " + d.name + " gekauft.");
        return ok();
    }
    for (Offer& o : mine.offers) {
        if (o.id != itemId) continue;
        if (o.confirm == "gate" || !o.canBuy) return refuse(o.confirmText.empty() ? "Nicht kaufbar." : o.confirmText);
        // Ownership is checked before the confirmations, so nobody is asked to confirm a purchase
        // that cannot happen. buyAgain lifts this check.
        if (ownedByTheAsker(o) && !o.buyAgain) return notPossible("Du besitzt " + o.name + " bereits.");
        if (o.confirm == "repurchase" && r.field("confirm_repurchase") != "1")
            return refuse("Bitte den Rückkauf bestätigen.");
        if (o.confirm == "gold_drop" && r.field("confirm_gold_drop") != "1")
            return refuse("Bitte das Ablegen der Goldwaffe bestätigen.");
        if (!pay(o.price, o.gold)) return refuse(o.gold ? "Nicht genug Gold." : "Nicht genug Silber.");
        if (forTheCamp(o)) campItemBought(purchaseOf(o));
        else deposit(mine, o);
        // Drops the question for this account's copy of the offer. A "gate" never gets this far,
        // so it stays in place.
        o.confirm.clear();
        mine.say(o.name + " gehört jetzt Dir!");
        return ok();
    }
    return refuse("Dieses Item gibt es nicht.");
}

Reply bid(Market& m, Holdings& mine, const fakes::RecordedRequest& r) {
    const int id = intField(r, "auction_id"), amount = intField(r, "bid_amount");
    const double now = steadyNow();
    const std::string me = askingPlayer().username;
    // Ids are unique, so the first match decides the reply, and an ended lot is still found here
    // to get its own refusal.
    for (Auction& a : m.auctions) {
        if (a.id != id) continue;
        if (a.endsAt <= now) return refuse("Diese Auktion ist bereits beendet.");
        if (a.player && a.seller == me) return refuse("Auf die eigene Auktion kann nicht geboten werden.");
        if (amount < 1) return refuse("Ungültiges Gebot.");
        if (a.gold && amount < a.start) return refuse("Das Gebot liegt unter dem Startpreis.");
        // Bids are paid at once and not refunded.
        if (!pay(amount, a.gold)) return refuse(a.gold ? "Nicht genug Gold." : "Nicht genug Silber.");
        // Only a strictly higher bid takes the lead. 1500 on the scroll where Varro stands at 1800
        // is paid and answered with ok, but the lead stays his and the message is marked as an
        // error.
        if (amount > a.highest) {
            a.highest = amount;
            a.bidder = me;
            mine.say("Gebot angenommen: Du führst bei " + a.name + ".");
        } else {
            mine.say("Gebot angenommen, aber es reicht nicht für die Führung.", true);
        }
        return ok();
    }
    return refuse("Diese Auktion gibt es nicht.");
}

Reply startAuction(Market& m, Holdings& mine, const fakes::RecordedRequest& r) {
    const int invId = intField(r, "player_auction_inv_id"), price = intField(r, "player_auction_start_price");
    auto it = std::find_if(mine.recipes.begin(), mine.recipes.end(), [&](const Recipe& rc) { return rc.invId == invId; });
    if (it == mine.recipes.end()) return refuse("Dieses Rezept besitzt Du nicht.");
    if (price < kRecipeMinGold) return refuse("Startpreis mindestens 1.500.000 Gold.");
    // The shape and colour are those of the "Gladiatorenvertrag" offer. Pictures are written once
    // at start-up from the samples, so another pair here needs a picture written for it as well.
    Auction a{m.nextAuctionId++, it->name, ItemShape::Scroll, 0xB08020, true};
    a.player = true;
    a.seller = askingPlayer().username;
    a.start = price;
    // Runs to the end of the round however late it starts, so advance() lists it together with the
    // house's lots.
    a.endsAt = m.roundEnd;
    m.auctions.push_back(a);
    // One piece goes into the auction. A recipe with quantity 2 stays with 1, and one with
    // quantity 1 is erased, after which the iterator must not be used; its name was copied above.
    if (--it->qty <= 0) mine.recipes.erase(it);
    mine.say("Deine Auktion läuft bis zum Ende der Runde.");
    return ok();
}

Reply updateSlot(Holdings& mine, const fakes::RecordedRequest& r) {
    DepotItem* d = mine.depotByInv(intField(r, "inventory_id"));
    if (!d) return refuse("Item nicht gefunden.");
    const int slot = intField(r, "slot");
    if (slot < 0 || slot > 9) return refuse("Ungültiger Platz.");
    // Slot 0 takes the item off the belt and puts its pieces back into the depot. A missing slot
    // field reads as 0 too.
    if (slot == 0) {
        d->depot += d->belt;
        d->belt = 0;
        d->beltSlot = 0;
        return ok();
    }
    // Needed before the loop below, which would otherwise clear the item from its own slot and
    // then load the whole depot: 8 in the depot and 4 on the belt would become 0 and 12.
    if (d->beltSlot == slot) return ok();
    // A slot holds one item. Whatever lies there goes back to its depot with its full count, so no
    // pieces are lost.
    for (DepotItem& other : mine.depot)
        if (other.beltSlot == slot) {
            other.depot += other.belt;
            other.belt = 0;
            other.beltSlot = 0;
        }
    // Coming from the depot, the whole stack moves to the belt. An item already on the belt just
    // changes its slot and keeps both counts, so 8 and 4 stay 8 and 4.
    if (d->beltSlot == 0) {
        if (d->depot <= 0) return refuse("Nichts mehr im Depot.");
        d->belt = d->depot;
        d->depot = 0;
    }
    d->beltSlot = slot;
    return ok();
}

Reply deleteItem(Holdings& mine, const fakes::RecordedRequest& r) {
    const int invId = intField(r, "inventory_id");
    // The check for a positive number keeps a missing or zero field from matching a never owned
    // entry.
    auto it = std::find_if(mine.depot.begin(), mine.depot.end(), [&](const DepotItem& d) { return d.invId == invId && invId > 0; });
    if (it == mine.depot.end()) return refuse("Item nicht gefunden.");
    // Has to come before the erase, which destroys the name. Pieces on the belt go with the entry,
    // and the slot is free again.
    mine.say(it->name + " wurde entsorgt.");
    mine.depot.erase(it);
    return ok();
}

// A gladiator bought joins the camp, where the market sees him as owned.
Reply buyGladiator(Holdings& mine, const fakes::RecordedRequest& r) {
    const int id = intField(r, "char_id");
    for (const MarketGladiator& g : marketGladiators()) {
        if (g.id != id) continue;
        if (campHasGladiator(g.id)) return notPossible(g.name + " kämpft bereits für Dich.");
        // Always silver at the one fixed price, and charged only after the camp was asked, so a
        // gladiator he already has costs nothing.
        if (!pay(kGladiatorPrice, false)) return refuse("Nicht genug Silber.");
        campGladiatorBought(g.id, g.name);
        mine.say(g.name + " kämpft jetzt für Dich!");
        return ok();
    }
    return refuse("Diesen Gladiator gibt es nicht.");
}

} // namespace

// Returned by value, so callers may loop over the result directly. Both the ids and the order
// matter: the camp is asked by id, the pictures are numbered by position.
std::vector<MarketGladiator> marketGladiators() {
    return {
        {11, "Flamma Audax", "Schildwall: halbiert den Schaden des nächsten Treffers."},
        {12, "Tertia die Schnelle", "Sprint: läuft für fünf Sekunden doppelt so schnell."},
        {13, "Varro der Bär", "Brüllen: Gegner in der Nähe zögern zwei Sekunden lang, bevor sie wieder angreifen können "
                              "und ihre Deckung verlieren."},
        {14, "Nubia", "Speerwurf: trifft Gegner auf große Entfernung."},
        {15, "Crixus der Ältere", "Zähigkeit: erholt sich nach jedem Kampf schneller."},
    };
}

void installMarketData(fakes::FakeWeb& web, const std::string& api, const std::string& folder) {
    // Shared by both handlers, which keep it alive after this function returns.
    auto market = std::make_shared<Market>();
    // Before any request can arrive. With roundEnd still 0, the first snapshot would close an
    // empty round and wipe the sample history set below.
    market->newRound(steadyNow());
    // A last round to show before the first one ends.
    market->history = {{{"when", "gestern"}, {"who", "Varro"}, {"what", "Goldenes Langschwert"}},
                       {{"when", "gestern"}, {"who", "Niemand"}, {"what", "Platinschild"}},
                       {{"when", "gestern"}, {"who", "gladius"}, {"what", "Heiltrank (groß) x5"}}};

    // Each shape and colour pair the samples use, repeats included. A sample added to one of the
    // three lists gets its picture without further work here.
    std::vector<std::pair<ItemShape, uint32_t>> pictures;
    for (const Offer& o : sampleOffers()) pictures.emplace_back(o.shape, o.colour);
    for (const DepotItem& d : sampleDepot()) pictures.emplace_back(d.shape, d.colour);
    // The first round is enough, as newRound() puts up the same five lots every time.
    for (const Auction& a : market->auctions) pictures.emplace_back(a.shape, a.colour);
    fakes::writeMarketPictures(folder, pictures);

    web.onHandler("GET", api + "client/markt.php", [market](const fakes::RecordedRequest& r) {
        std::lock_guard<std::mutex> lock(market->mutex);
        return Reply{200, snapshotOf(*market, r).dump()};
    });
    web.onHandler("POST", api + "client/page.php?page=markt", [market](const fakes::RecordedRequest& r) {
        std::lock_guard<std::mutex> lock(market->mutex);
        Holdings& mine = market->asker();
        // The actions arrive under two field names, and a known "action" wins when both are sent.
        const std::string action = r.field("action"), ajax = r.field("ajax_action");
        if (action == "buy") return buy(mine, r);
        if (action == "bid") return bid(*market, mine, r);
        if (action == "start_player_auction") return startAuction(*market, mine, r);
        if (action == "buy_gladiator") return buyGladiator(mine, r);
        if (ajax == "update_slot") return updateSlot(mine, r);
        if (ajax == "delete_inventory_item") return deleteItem(mine, r);
        return refuse("Unbekannte Aktion.");
    });
}

} // namespace devserver
