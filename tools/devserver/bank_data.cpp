// The development server's bank: the sample player's balances (shared with the hub header and the
// market), premium and mercenary time, a happy hour on gold packs, packs of every kind, the gold
// exchange, a gift code ("WILLKOMMEN") and the arena name colour. A pack checkout answers with an
// address under the client's checkout prefix "https://localhost/vrl-kasse/"; the server serves that
// page itself under its own address, and opening it books the pack, as the payment service would
// after a payment.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace devserver {

namespace {

using Json = nlohmann::json;

constexpr int kExchangeRate = 100;
constexpr int kHappyPercent = 50;
// The client opens checkouts under this address only; the server's own page for them lies at the
// same path under the server's address.
constexpr const char* kCheckoutPrefix = "https://localhost/";
constexpr const char* kCheckoutPage = "vrl-kasse/zahlung";

struct BankState {
    std::mutex mutex;
    int mercenaryDays = 20;
    int dopplerDays = 0;
    int spDays = 0;
    bool giftRedeemed = false;
    bool mercenaryBoughtThisMonth = true;
    std::string nameColor = "#d4af37";
};

// Each account's bank. Its premium time is the account's own, which the camp, the arena and the
// editor read as well.
BankState& state() {
    static std::mutex lock;
    static std::map<int64_t, BankState> banks;
    const int64_t me = askingUserId();
    std::lock_guard<std::mutex> guard(lock);
    return banks[me];
}

int premiumDays() { return askingPlayer().premiumDays; }

Json pack(int id, const std::string& title, const std::string& image, double amount, int bonus, int days, double eur) {
    Json p = {{"id", id}, {"title", title}, {"image", image}, {"amount", amount}, {"bonus", bonus}, {"days", days}, {"eur", eur}};
    return p;
}

bool isColour(const std::string& text) {
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The camp's happy hour: the same timer from the server's start.
int happySeconds(const BankState&) {
    return int(world::secondsLeft(devSwitches().happyHourSeconds));
}

Json snapshot(BankState& s) {
    const Balances b = balances();
    const int days = premiumDays();
    const bool premium = days > 0;
    const bool happy = happySeconds(s) > 0;
    const int bonusPercent = happy ? kHappyPercent : 0;
    auto gold = [&](int id, double amount, double eur) {
        Json p = pack(id, "", "assets/images/bank/gold.png", amount, int(amount) * bonusPercent / 100, 0, eur);
        return p;
    };
    Json goldPacks = {gold(1, 500, 4.99), gold(2, 1200, 9.99), gold(3, 3000, 19.99)};
    goldPacks[2]["desc"] = "Das Paket für Sammler: die meisten Goldtaler je Euro.";
    Json premiumPacks = {pack(21, "Premium 7 Tage", "assets/images/bank/premium.png", 0, 0, 7, 2.99),
                         pack(22, "Premium 14 Tage", "assets/images/bank/premium.png", 0, 0, 14, 4.99),
                         pack(23, "Premium 30 Tage", "assets/images/bank/premium.png", 0, 0, 30, 8.99)};
    // Premium already doubles the finds: the doppler cannot be booked beside it. The doppler and
    // the SP doubler share one checkout endpoint.
    Json doppler = {pack(31, "Der Doppler", "assets/images/bank/doppler.png", 0, 0, 7, 1.99)};
    doppler[0]["can_buy"] = !premium;
    Json sp = {pack(32, "SP-Verdoppler", "assets/images/bank/doppler.png", 0, 0, 7, 1.99)};
    Json mercenary = {pack(41, "Söldner 30 Tage", "assets/images/bank/mercenary.png", 0, 0, 30, 6.99),
                      pack(42, "Söldner 7 Tage", "assets/images/bank/mercenary.png", 0, 0, 7, 2.49)};
    mercenary[0]["desc"] = "Söldner-Einsätze ohne Tageslimit";
    mercenary[0]["bought_month"] = s.mercenaryBoughtThisMonth;
    mercenary[1]["desc"] = "Eine Woche Söldner ohne Tageslimit";
    return {{"ok", true},
            {"gold", b.gold},
            {"silver", b.silver},
            {"exchange_rate", kExchangeRate},
            {"exchange_enabled", true},
            {"gift", true},
            {"gold_enabled", true},
            {"silver_enabled", true},
            {"mercenary_enabled", true},
            {"happy", {{"active", happy}, {"bonus_percent", bonusPercent}, {"remaining_seconds", happySeconds(s)}}},
            {"balance",
             {{"premium_active", premium},
              {"premium_days", days},
              {"doppler_active", premium || s.dopplerDays > 0},
              {"doppler_via_premium", premium},
              {"doppler_days", s.dopplerDays},
              {"crafting_active", false},
              {"crafting_days", 0},
              {"mercenary_active", s.mercenaryDays > 0},
              {"mercenary_label", s.mercenaryDays > 0 ? "Söldner-Paket, noch " + std::to_string(s.mercenaryDays) + " Tage" : ""},
              {"can_color", premium},
              {"name_color", s.nameColor}}},
            {"gold_packs", goldPacks},
            {"silver_packs", {pack(11, "", "assets/images/bank/silver.png", 100000, 0, 0, 2.99),
                              pack(12, "", "assets/images/bank/silver.png", 500000, 0, 0, 9.99)}},
            {"premium", premiumPacks},
            {"doppler", doppler},
            {"sp", sp},
            {"mercenary", mercenary}};
}

// The reply to an action: the new snapshot with its message, wrapped as the site wraps it.
fakes::Reply answer(BankState& s, const std::string& message, bool success) {
    Json r = snapshot(s);
    r["message"] = message;
    r["success"] = success;
    return {200, Json{{"json", r}}.dump()};
}

fakes::Reply act(BankState& s, const fakes::RecordedRequest& r) {
    if (r.field("exchange_gold_silver") == "1") {
        const std::string text = r.field("gold_amount");
        char* end = nullptr;
        const double amount = std::floor(std::strtod(text.c_str(), &end));
        Balances b = balances();
        if (end == text.c_str() || !(amount >= 1)) return answer(s, "Bitte mindestens 1 Gold angeben.", false);
        if (amount > b.gold) return answer(s, "So viel Gold hast du nicht.", false);
        b.gold -= amount;
        b.silver += amount * kExchangeRate;
        setBalances(b);
        return answer(s, "Getauscht: " + std::to_string(int(amount)) + " Gold gegen " + std::to_string(int(amount) * kExchangeRate) +
                             " Silber.",
                      true);
    }
    if (r.field("redeem_gift_code") == "1") {
        std::string code = r.field("gift_code");
        for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (code != "WILLKOMMEN") return answer(s, "Dieser Gutschein ist nicht gültig.", false);
        if (s.giftRedeemed) return answer(s, "Dieser Gutschein wurde schon eingelöst.", false);
        s.giftRedeemed = true;
        Balances b = balances();
        b.gold += 250;
        setBalances(b);
        return answer(s, "Gutschein eingelöst: 250 Gold gutgeschrieben.", true);
    }
    if (r.field("save_name_color") == "1") {
        if (premiumDays() <= 0) return answer(s, "Die Namensfarbe gibt es nur mit Premium.", false);
        if (r.field("name_color_reset") == "1") {
            s.nameColor.clear();
            return answer(s, "Namensfarbe zurückgesetzt.", true);
        }
        const std::string colour = r.field("name_color");
        if (!isColour(colour)) return answer(s, "Das ist keine Farbe (#rrggbb).", false);
        s.nameColor = colour;
        for (char& c : s.nameColor) c = char(std::tolower(static_cast<unsigned char>(c)));
        return answer(s, "Namensfarbe gespeichert.", true);
    }
    return answer(s, "Unbekannte Aktion.", false);
}

// What a pack gives the account that pays for it. The amounts are those of the checkout's moment
// (a happy hour then is the buyer's, however long he takes to pay).
struct Purchase {
    int64_t userId = 0;
    int kind = 0;
    int packId = 0;
    double gold = 0;
    double silver = 0;
    int days = 0;
    bool paid = false;
};

// Why this pack cannot be booked for the asking account now (empty when it can), with what it gives.
std::string offer(const BankState& s, int kind, int id, Purchase& p) {
    p.kind = kind;
    p.packId = id;
    switch (kind) {
    case 0: {
        const int amount = id == 1 ? 500 : id == 2 ? 1200 : id == 3 ? 3000 : 0;
        p.gold = amount * (100 + (happySeconds(s) > 0 ? kHappyPercent : 0)) / 100.0;
        return amount > 0 ? "" : "Unbekanntes Paket.";
    }
    case 1:
        p.silver = id == 11 ? 100000 : id == 12 ? 500000 : 0;
        return p.silver > 0 ? "" : "Unbekanntes Paket.";
    case 2:
        p.days = id == 21 ? 7 : id == 22 ? 14 : id == 23 ? 30 : 0;
        return p.days > 0 ? "" : "Unbekanntes Paket.";
    case 3:
        p.days = 7;
        if (id == 32) return "";
        if (id != 31) return "Unbekanntes Paket.";
        return premiumDays() > 0 ? "Premium ist aktiv: der Doppler ist nicht buchbar." : "";
    case 5:
        p.days = id == 41 ? 30 : 7;
        if (id != 41 && id != 42) return "Unbekanntes Paket.";
        return id == 41 && s.mercenaryBoughtThisMonth ? "Diesen Monat bereits gekauft." : "";
    default: return "Unbekanntes Paket.";
    }
}

void book(BankState& s, const Purchase& p) {
    Balances b = balances();
    b.gold += p.gold;
    b.silver += p.silver;
    setBalances(b);
    if (p.kind == 2) setPremiumDays(premiumDays() + p.days);
    if (p.kind == 3) (p.packId == 32 ? s.spDays : s.dopplerDays) += p.days;
    if (p.kind == 5) {
        s.mercenaryDays += p.days;
        if (p.packId == 41) s.mercenaryBoughtThisMonth = true;
    }
}

std::string described(const Purchase& p) {
    auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    if (p.gold > 0) return "+" + whole(p.gold) + " Gold";
    if (p.silver > 0) return "+" + whole(p.silver) + " Silber";
    const char* what = p.kind == 2 ? " Tage Premium" : p.kind == 5 ? " Tage Söldner" : p.packId == 32 ? " Tage SP-Verdoppler" : " Tage Doppler";
    return "+" + std::to_string(p.days) + what;
}

// The checkouts asked for while the server runs, by the token their page's address carries.
std::mutex g_purchasesMutex;
std::map<std::string, Purchase> g_purchases;

// A pack checkout: the payment service's page is named; the pack is booked when that page is
// opened (as the payment service books it once paid), so a checkout that never reaches a browser
// books nothing.
fakes::Reply checkout(BankState& s, const fakes::RecordedRequest& r, int kind) {
    const int id = std::atoi(r.field("pack_id").c_str());
    if (r.field("widerruf_verzicht") != "1") return {200, R"({"success":false,"message":"Bitte den Widerruf bestätigen."})"};
    Purchase p;
    p.userId = askingUserId();
    const std::string refused = offer(s, kind, id, p);
    if (!refused.empty()) return {200, Json{{"success", false}, {"message", refused}}.dump()};
    const std::string token = freshToken("cs_dev_");
    {
        std::lock_guard<std::mutex> lock(g_purchasesMutex);
        g_purchases[token] = p;
    }
    return {200, Json{{"success", true}, {"checkout_url", std::string(kCheckoutPrefix) + kCheckoutPage + "?checkout=" + token}}.dump()};
}

fakes::Reply checkoutPage(const std::string& title, const std::string& text, int status = 200) {
    fakes::Reply reply{status, "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>" + title +
                                   "</title></head>\n<body><h1>" + title + "</h1>\n<p>" + text + "</p></body></html>\n"};
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// The checkout's page, as a browser (or the stand-in opener) opens it: the first visit books the
// pack for the account that asked for the checkout, any later one books nothing.
fakes::Reply payAtCheckout(const fakes::RecordedRequest& r) {
    const std::string title = "Kasse des Entwicklungsservers";
    const std::string token = r.param("checkout");
    int64_t buyerId = 0;
    {
        std::lock_guard<std::mutex> lock(g_purchasesMutex);
        const auto it = g_purchases.find(token);
        if (it == g_purchases.end()) return checkoutPage(title, "Diese Zahlung gibt es nicht.", 404);
        buyerId = it->second.userId;
    }
    ActingFor buyer(buyerId);
    // The bank's lock before the checkouts', in the order a checkout takes them.
    BankState& s = state();
    std::lock_guard<std::mutex> bankLock(s.mutex);
    std::lock_guard<std::mutex> lock(g_purchasesMutex);
    Purchase& p = g_purchases[token];
    if (p.paid) return checkoutPage(title, "Diese Zahlung ist bereits gebucht: " + described(p) + ".");
    Purchase now;
    const std::string refused = offer(s, p.kind, p.packId, now);
    if (!refused.empty()) return checkoutPage(title, "Nicht gebucht: " + refused);
    book(s, p);
    p.paid = true;
    const std::string what = described(p);
    std::printf("devserver: Kasse: %s für %s gebucht\n", what.c_str(), askingPlayer().username.c_str());
    return checkoutPage(title, "Bezahlt und gebucht: " + what + ".");
}

void writePicture(const std::string& folder, const std::string& rel, int w, int h, uint32_t from, uint32_t to) {
    const std::filesystem::path path = std::filesystem::path(folder) / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << fakes::encodePng(fakes::gradientImage(w, h, from, to), w, h);
}

} // namespace

void installBankData(fakes::FakeWeb& web, const std::string& api, const std::string& folder) {
    writePicture(folder, "assets/images/p1.png", 200, 120, 0x7A5A10, 0xF0D060);
    writePicture(folder, "assets/images/p2.png", 200, 120, 0x3A1A6A, 0xC0A0F0);
    writePicture(folder, "assets/images/p3.png", 200, 120, 0x1A4A2A, 0x80E0A0);
    writePicture(folder, "assets/images/bank/gold.png", 96, 64, 0x8A6A10, 0xF8E070);
    writePicture(folder, "assets/images/bank/silver.png", 96, 64, 0x5A5A6A, 0xE0E0F0);
    writePicture(folder, "assets/images/bank/premium.png", 96, 64, 0x3A1A6A, 0xC0A0F0);
    writePicture(folder, "assets/images/bank/doppler.png", 96, 64, 0x1A4A2A, 0x80E0A0);
    writePicture(folder, "assets/images/bank/mercenary.png", 96, 64, 0x5A2A14, 0xD08050);

    const std::string page = api + "client/page.php?page=bank";
    web.onHandler("GET", page, [](const fakes::RecordedRequest&) {
        BankState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return fakes::Reply{200, Json{{"json", snapshot(s)}}.dump()};
    });
    web.onHandler("POST", page, [](const fakes::RecordedRequest& r) {
        BankState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return act(s, r);
    });
    // The API base has no "/public/api/", so the checkout endpoints lie under it.
    const struct {
        const char* path;
        int kind;
    } endpoints[] = {{"stripe_checkout.php", 0},           {"stripe_silver_checkout.php", 1},
                     {"stripe_premium_checkout.php", 2},   {"stripe_advantage_checkout.php", 3},
                     {"stripe_mercenary_checkout.php", 5}};
    web.onHandler("GET", kCheckoutPage, payAtCheckout);
    for (const auto& e : endpoints) {
        const int kind = e.kind;
        web.onHandler("POST", api + e.path, [kind](const fakes::RecordedRequest& r) {
            BankState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            return checkout(s, r, kind);
        });
    }
}

} // namespace devserver
