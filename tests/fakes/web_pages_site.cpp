/*
 * Builds the sample pages as JSON documents and registers them as replies on a FakeWeb. Small
 * helpers make single elements, objects whose "t" names their kind; the page builders nest these
 * into arrays, and envelope turns a finished document into the text of a reply. Pages with fixed
 * content are built once, at registration, while the search, the fallback page and the answers to
 * posted forms are made per request from what the request carries. Links, form fields and
 * registrations meet only through plain strings such as page keys and field names, so a change to
 * one needs the same change at its counterpart.
 */
#include "tests/fakes/web_pages_site.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <iterator>

namespace fakes {
namespace {

using Json = nlohmann::json;

// Colour and weight are written only when set: text("42", "lime") gives one run with x "42" and c
// "lime" and no b at all.
Json text(const std::string& x, const std::string& colour = "", bool bold = false) {
    Json run = {{"x", x}};
    if (!colour.empty()) run["c"] = colour;
    if (bold) run["b"] = true;
    // Json::array states outright that r is a list. In a plain brace list, nlohmann turns items
    // that are all pairs starting with a string into an object instead.
    return {{"t", "text"}, {"r", Json::array({run})}};
}
// For paragraphs of several styles: list must already be an array of run objects, each with its x
// and, where wanted, c and b. It is taken by value and moved into the element.
Json runs(Json list) { return {{"t", "text"}, {"r", std::move(list)}}; }
Json heading(const std::string& t, int level) { return {{"t", "h"}, {"text", t}, {"l", level}}; }
// q is a query without the leading question mark and goes in as given, so the caller joins and
// escapes its parameters. The label becomes a text element inside a list because a link can hold
// any elements; the start page uses that to make a picture and a text one link.
Json link(const std::string& label, const std::string& q) {
    return {{"t", "a"}, {"q", q}, {"c", Json::array({text(label)})}};
}
// Holds one element, wrapped in a list. h appears on header cells only, so a missing h means an
// ordinary cell.
Json cell(Json content, bool header = false) {
    Json c = {{"c", Json::array({std::move(content)})}};
    if (header) c["h"] = true;
    return c;
}

// Each page key here has its own registration in installWebPages; a key without one would lead to
// the fallback page. The last entry carries a full address in ext where the others have q.
Json navigation() {
    return {{"t", "box"},
            {"row", true},
            {"c", Json::array({link("Übersicht", "page=start"), link("Formular", "page=formular"),
                               link("Umleitung", "page=umleitung"), link("Endlosschleife", "page=schleife"),
                               link("Fehlerseite", "page=fehler"), link("Kaputte Antwort", "page=kaputt"),
                               link("Lange Seite", "page=lang"),
                               {{"t", "a"}, {"ext", "https://example.invalid/forum"}, {"c", Json::array({text("Forum")})}}})}};
}

// The links to page=markt and page=profil have no registration of their own, so following them
// shows the fallback page naming the key.
Json startDoc() {
    Json offers = Json::array();
    const char* names[] = {"Gladius", "Scutum", "Galea"};
    const int prices[] = {120, 80, 45};
    // The count is written out and must match both arrays. For i = 1 the box shows Scutum, the run
    // " 80" and a link to page=markt&item=1.
    for (int i = 0; i < 3; ++i)
        offers.push_back({{"t", "box"},
                          {"cls", "shop-item"},
                          {"c", Json::array({heading(names[i], 3), {{"t", "img"}, {"src", "/assets/images/icons/coin.png"}, {"w", 24}},
                                             runs(Json::array({{{"x", "Preis:"}}, {{"x", " " + std::to_string(prices[i])}, {"c", "gold"}, {"b", true}}})),
                                             link("Ansehen", "page=markt&item=" + std::to_string(i))})}});
    // The elements vary in form, so a reader of this document meets colours as a name, as short
    // hex and as rgb() with spaces, and image sources with a leading slash, with a public/ prefix
    // and with a query behind the file name. Pictures give a width, a height or neither.
    return Json::array({
        navigation(),
        heading("Willkommen im Ludus", 1),
        // A space at the start of a run separates it from the one before; one at the end does not.
        runs(Json::array({{{"x", "Diese Seite beschreibt der Server."}},
                          {{"x", " Fett"}, {"b", true}},
                          {{"x", " und farbig:"}},
                          {{"x", " rot"}, {"c", "red"}},
                          {{"x", " #fa0"}, {"c", "#fa0"}},
                          {{"x", " rgb(64,208,255)"}, {"c", "rgb(64, 208, 255)"}},
                          {{"x", "; Gold: "}},
                          {{"x", "500"}, {"c", "gold"}, {"b", true}},
                          {{"x", "\n\nNach einer Leerzeile geht es weiter, und lange Sätze brechen am Rand der Seite "
                                 "um, Wort für Wort, wie es sich für Fließtext gehört."}}})),
        {{"t", "hr"}},
        heading("Bilder", 2),
        {{"t", "box"},
         {"row", true},
         {"c", Json::array({{{"t", "img"}, {"src", "public/assets/images/logo.png"}},
                            {{"t", "img"}, {"src", "assets/ostrel-reference/gladiator-priscus.png?v=2"}, {"h", 110}},
                            {{"t", "box"}, {"bg", "assets/images/icons/coin.png"}}})}},
        heading("Rangliste", 3),
        {{"t", "table"},
         {"rows", Json::array({Json::array({cell(text("Platz"), true), cell(text("Gladiator"), true), cell(text("Siege"), true)}),
                               Json::array({cell(text("1")), cell(link("Priscus", "page=profil&id=1")), cell(text("42", "lime"))}),
                               Json::array({cell(text("2")), cell(text("Verus")), cell(text("37"))}),
                               Json::array({cell(text("3")), cell(text("Flamma")), cell(text("29", "grey"))})})}},
        heading("Angebote", 4),
        {{"t", "box"}, {"row", true}, {"c", offers}},
        {{"t", "box"},
         {"cls", "panel"},
         {"c", Json::array({text("Ein Kasten mit Rahmen (Klasse panel)."),
                            {{"t", "btn"}, {"label", "Nur im Browser"}}})}},
        {{"t", "a"},
         {"q", "page=formular"},
         {"c", Json::array({{{"t", "img"}, {"src", "assets/images/icons/coin.png"}, {"w", 32}},
                            text("Ganzer Block als Link zum Formular")})}},
    });
}

// note is empty for a plain visit and filled when a post is answered with the page again.
Json formDoc(const std::string& note) {
    // Three submit buttons share the name aktion, and the value of the one pressed picks the
    // answer in the POST handler. pruefen has no branch there and gets the closing reply. That
    // handler also reads name, waffe and menge, so renaming one of these fields means changing it
    // there too.
    Json fields = Json::array({
        {{"t", "btn"}, {"label", "Prüfen"}, {"sub", true}, {"name", "aktion"}, {"v", "pruefen"}},
        text("Name"),
        {{"t", "in"}, {"name", "name"}, {"ph", "Dein Gladiatorname"}},
        text("Passwort"),
        {{"t", "in"}, {"type", "password"}, {"name", "pw"}},
        {{"t", "box"},
         {"row", true},
         {"c", Json::array({text("Menge"), {{"t", "in"}, {"type", "number"}, {"name", "menge"}, {"v", "1"}},
                            {{"t", "sel"}, {"name", "waffe"},
                             {"o", Json::array({{{"l", "Gladius"}, {"v", "gladius"}},
                                                {{"l", "Trident"}, {"v", "trident"}, {"sel", true}},
                                                {{"l", "Netz"}, {"v", "netz"}}})}}})}},
        {{"t", "in"}, {"type", "textarea"}, {"name", "notiz"}, {"v", "Ave!"}},
        {{"t", "box"},
         {"row", true},
         {"c", Json::array({{{"t", "in"}, {"type", "checkbox"}, {"name", "agb"}, {"chk", true}}, text("Regeln gelesen"),
                            {{"t", "in"}, {"type", "radio"}, {"name", "seite"}, {"v", "links"}, {"chk", true}}, text("links"),
                            {{"t", "in"}, {"type", "radio"}, {"name", "seite"}, {"v", "rechts"}}, text("rechts")})}},
        {{"t", "in"}, {"name", "fest"}, {"v", "gesperrt"}, {"dis", true}},
        {{"t", "box"},
         {"row", true},
         {"c", Json::array({{{"t", "btn"}, {"label", "Speichern"}, {"sub", true}, {"name", "aktion"}, {"v", "speichern"}},
                            {{"t", "btn"}, {"label", "Scheitern"}, {"sub", true}, {"name", "aktion"}, {"v", "scheitern"}}})}},
    });
    Json doc = Json::array({navigation(), heading("Formular", 2)});
    // The pairs in hid become an object, with schritt a number rather than text.
    doc.push_back({{"t", "form"}, {"m", "post"}, {"hid", {{"token", "dev"}, {"schritt", 1}}}, {"c", fields}});
    // Below the form, so the form keeps its place in the document and what was typed stays.
    if (!note.empty()) doc.push_back(text(note, "lime"));
    doc.push_back({{"t", "hr"}});
    doc.push_back(heading("Suche", 3));
    // This form has no m: its answer is registered for GET under page=suche and takes wer from the
    // query, not from a body.
    doc.push_back({{"t", "form"},
                   {"q", "page=suche"},
                   {"c", Json::array({{{"t", "in"}, {"name", "wer"}, {"ph", "Name"}},
                                      {{"t", "btn"}, {"label", "Suchen"}, {"sub", true}}})}});
    return doc;
}

// Texts and values longer than one text item holds: the paragraph is drawn to its last sentence, and
// the form's values come back whole (the reply's note counts the bytes that arrived).
Json longDoc(const std::string& note) {
    std::string paragraph, lines;
    // The size is tested before each sentence is added, so only whole sentences go in and the
    // length ends just past the mark: 111 sentences make 5997 bytes, and the 112th brings it to
    // 6052.
    for (int i = 1; paragraph.size() < 6000; ++i)
        paragraph += "Satz " + std::to_string(i) + " eines langen Absatzes, der ganz gezeigt wird. ";
    // A closing sentence unlike the numbered ones, so a paragraph cut short is plain to see.
    paragraph += "Ende des Absatzes.";
    // Same rule as above: 197 lines make 5999 bytes, so a 198th follows and the field's value is
    // 6030 bytes, line breaks included.
    for (int i = 1; lines.size() < 6000; ++i) lines += "Zeile " + std::to_string(i) + " des langen Textfelds\n";
    Json doc = Json::array({navigation(), heading("Lange Seite", 2)});
    if (!note.empty()) doc.push_back(text(note, "lime"));
    doc.push_back(text(paragraph));
    // The POST handler measures lang and haken, the two long values, when aktion is lang. The
    // checkbox carries 5000 bytes as its value and starts checked, so it is part of an untouched
    // form.
    doc.push_back({{"t", "form"},
                   {"m", "post"},
                   {"c", Json::array({{{"t", "in"}, {"type", "textarea"}, {"name", "lang"}, {"v", lines}},
                                      {{"t", "box"},
                                       {"row", true},
                                       {"c", Json::array({{{"t", "in"}, {"type", "checkbox"}, {"name", "haken"},
                                                           {"v", std::string(5000, 'x')}, {"chk", true}},
                                                          text("Haken mit langem Wert")})}},
                                      {{"t", "btn"}, {"label", "Senden"}, {"sub", true}, {"name", "aktion"}, {"v", "lang"}}})}});
    return doc;
}

// The player's mail: three unread letters (the header counts them), each opened by its link.
struct Letter {
    const char* from;
    const char* subject;
    // Ready-made display text; nothing here parses or sorts by it.
    const char* date;
    const char* body;
};
// The position gives a letter its id: the first is id=1. Reordering the entries changes which
// letter a link opens.
const Letter kLetters[] = {
    {"Aurelia", "Training morgen", "13.12.2026 18:04",
     "Salve Gladius,\nmorgen um acht im Ludus: Schildarbeit und danach die Übungsarena. Bring den Wurfspeer mit."},
    {"Lanista", "Dein Vertrag", "12.12.2026 09:30",
     "Dein Vertrag für die Saison ist verlängert. Die Prämie liegt im Lager bereit."},
    {"System", "Übungswoche", "10.12.2026 00:00",
     "Die Übungswoche läuft: doppelte Beute in der Übungsarena bis zum Sonntag."},
};

Json mailNavigation() {
    return {{"t", "box"},
            {"row", true},
            {"c", Json::array({link("Posteingang", "page=nachrichten"), link("Nachricht schreiben", "page=nachrichten_schreiben")})}};
}

Json inboxDoc() {
    Json rows = Json::array({Json::array({cell(text("Von"), true), cell(text("Betreff"), true), cell(text("Datum"), true)})});
    // Ids count from 1, and installWebPages registers the letters with the same i + 1; the two
    // must stay in step or a subject would open another letter.
    for (size_t i = 0; i < std::size(kLetters); ++i)
        rows.push_back(Json::array({cell(text(kLetters[i].from, "gold", true)),
                                    cell(link(kLetters[i].subject, "page=nachrichten&id=" + std::to_string(i + 1))),
                                    cell(text(kLetters[i].date, "grey"))}));
    // The number in this line is fixed text, not taken from kLetters, so adding or removing a
    // letter means changing it here as well.
    return Json::array({mailNavigation(), heading("Nachrichten", 2), text("3 ungelesene Nachrichten", "lime"),
                        {{"t", "table"}, {"rows", rows}}});
}

Json letterDoc(const Letter& l) {
    // The date is made a std::string first because two plain character pointers cannot be joined
    // with +.
    return Json::array({mailNavigation(), heading(l.subject, 2),
                        runs(Json::array({{{"x", "Von "}}, {{"x", l.from}, {"c", "gold"}, {"b", true}}, {{"x", ", " + std::string(l.date)}}})),
                        {{"t", "hr"}}, text(l.body), link("Antworten", "page=nachrichten_schreiben")});
}

// Serves both the empty form and the answer after sending, which differ only by the note above the
// form. Of the fields, the answer uses an alone.
Json writeDoc(const std::string& note) {
    Json doc = Json::array({mailNavigation(), heading("Nachricht schreiben", 2)});
    if (!note.empty()) doc.push_back(text(note, "lime"));
    doc.push_back({{"t", "form"},
                   {"m", "post"},
                   {"hid", {{"token", "dev"}}},
                   {"c", Json::array({text("An"), {{"t", "in"}, {"name", "an"}, {"ph", "Gladiatorname"}},
                                      text("Betreff"), {{"t", "in"}, {"name", "betreff"}},
                                      {{"t", "in"}, {"type", "textarea"}, {"name", "nachricht"}},
                                      {{"t", "btn"}, {"label", "Senden"}, {"sub", true}, {"name", "aktion"}, {"v", "senden"}}})}});
    return doc;
}

Json helpDoc() {
    return Json::array({
        heading("Hilfe", 1),
        heading("Steuerung in der Arena", 2),
        {{"t", "table"},
         {"rows", Json::array({Json::array({cell(text("Taste"), true), cell(text("Wirkung"), true)}),
                               Json::array({cell(text("W / S")), cell(text("gehen"))}),
                               Json::array({cell(text("A / D")), cell(text("drehen"))}),
                               Json::array({cell(text("Linksklick")), cell(text("zu einem Punkt gehen"))}),
                               Json::array({cell(text("Strg / Rechtsklick")), cell(text("zuschlagen, mit dem Speer werfen"))}),
                               Json::array({cell(text("1 – 3")), cell(text("Waffe wechseln"))}),
                               Json::array({cell(text("Leertaste")), cell(text("Spezialfähigkeit"))}),
                               Json::array({cell(text("Esc")), cell(text("das oberste Fenster schließen; die Arena verlässt nur VERLASSEN"))})})}},
        heading("Fragen", 2),
        text("Wer in der Arena fällt, verliert die Beute des Besuchs nicht: Silber und Siegpunkte werden beim Verlassen gebucht."),
        runs(Json::array({{{"x", "Weitere Antworten im"}}, {{"x", " Forum"}, {"b", true}}, {{"x", " und im Support-Formular der Startseite."}}})),
        link("Zu den Nachrichten", "page=nachrichten"),
        // The sample site's document pages, which no other page of the client leads to.
        heading("Beispielseiten", 2),
        text("Seiten, die der Server beschreibt: alle Elemente, ein Formular, eine Umleitung, eine Umleitung auf sich selbst, eine Fehlerseite, eine kaputte Antwort und eine lange Seite."),
        navigation(),
    });
}

// The administration an administrator's ADMIN tab opens: the server's figures and a notice form.
Json adminDoc() {
    // The figures are fixed and do not follow anything the fake server has recorded.
    return Json::array({
        heading("Administration", 1),
        {{"t", "table"},
         {"rows", Json::array({Json::array({cell(text("Angemeldet"), true), cell(text("Online"), true), cell(text("Arenen"), true)}),
                               Json::array({cell(text("1337")), cell(text("12")), cell(text("9"))})})}},
        heading("Spieler", 2),
        text("Gesperrt: keiner. Offene Meldungen: 2."),
        link("Zur Hilfe", "page=hilfe"),
    });
}

// dump throws on text that is not valid UTF-8, so every string put into a document has to be
// valid, including values echoed from a request.
std::string envelope(const Json& doc) { return Json{{"ok", true}, {"doc", doc}}.dump(); }

// Finds the first field of that name in a URL-encoded body and decodes its value; for
// "aktion=lang&haken=x%2By+z" and haken it returns "x+y z". Field names are compared as sent,
// without decoding.
std::string formValue(const std::string& body, const std::string& name) {
    size_t start = 0;
    // An empty body passes once with an empty part. After the last part, start lies one past the
    // size, which ends the loop.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(start, end - start);
        const size_t eq = part.find('=');
        // Parts without an equals sign are skipped. The split is at the first one, so any later
        // ones stay in the value.
        if (eq != std::string::npos && part.substr(0, eq) == name) {
            std::string out;
            const std::string raw = part.substr(eq + 1);
            // Works on the raw text in one pass, so an encoded plus (%2B) stays a plus and is not
            // turned into a space. A percent sign without two hex digits behind it is kept as it
            // is: "100%" stays "100%".
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') out += ' ';
                else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                         std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                    // Both digits have been checked, so stoi cannot throw and the result fits a
                    // byte. An umlaut arrives as two such bytes: %C3%BC gives the UTF-8 form of ü
                    // over two rounds.
                    out += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    // Skips the two digits; the loop's own step passes the percent sign.
                    i += 2;
                } else out += raw[i];
            }
            return out;
        }
        start = end + 1;
    }
    // A missing field and an empty one give the same result.
    return {};
}

} // namespace

// The bare array without the envelope, from the same builder as the page=start reply, so the two
// agree.
std::string samplePageDoc() { return startDoc().dump(); }

// The handlers capture nothing, so they stay usable after this function's locals are gone.
void installWebPages(FakeWeb& web, const std::string& apiPrefix) {
    const std::string path = apiPrefix + "client/page.php";
    // The fallback, registered under the path without a query.
    web.onHandler("GET", path, [](const RecordedRequest& req) {
        const std::string page = req.param("page");
        return Reply{200, envelope(Json::array({navigation(), heading("Seite „" + page + "“", 2),
                                                text("Diese Seite hat der Beispielserver nicht.")}))};
    });
    web.on("GET", path + "?page=start", Reply{200, envelope(startDoc())});
    web.on("GET", path + "?page=formular", Reply{200, envelope(formDoc(""))});
    web.on("GET", path + "?page=lang", Reply{200, envelope(longDoc(""))});
    // The redirect is a member of an ordinary 200 reply, not an HTTP redirect, so the client must
    // follow it itself. The target also carries a fragment behind the page key.
    web.on("GET", path + "?page=umleitung", Reply{200, R"({"ok":true,"redirect":"index.php?page=start#oben"})"});
    // A misconfigured page that sends every visit back to itself.
    web.on("GET", path + "?page=schleife", Reply{200, R"({"ok":true,"redirect":"index.php?page=schleife"})"});
    // A refusal by the application: status 200 and valid JSON, with ok false and a message. The
    // page=kaputt reply below fails the other way, with status 500 and a body that is HTML.
    web.on("GET", path + "?page=fehler", Reply{200, R"({"ok":false,"message":"Diese Seite ist nur für Clanmitglieder."})"});
    web.on("GET", path + "?page=nachrichten", Reply{200, envelope(inboxDoc())});
    for (size_t i = 0; i < std::size(kLetters); ++i)
        web.on("GET", path + "?page=nachrichten&id=" + std::to_string(i + 1), Reply{200, envelope(letterDoc(kLetters[i]))});
    web.on("GET", path + "?page=nachrichten_schreiben", Reply{200, envelope(writeDoc(""))});
    web.on("GET", path + "?page=hilfe", Reply{200, envelope(helpDoc())});
    web.on("GET", path + "?page=admin", Reply{200, envelope(adminDoc())});
    web.on("GET", path + "?page=kaputt", Reply{500, "<html><body>Interner Fehler</body></html>", "text/html"});
    web.onHandler("GET", path + "?page=suche", [](const RecordedRequest& req) {
        return Reply{200, envelope(Json::array({navigation(), heading("Suche", 2),
                                                text("Gesucht wurde: " + req.param("wer"), "white")}))};
    });
    // One handler answers every posted form and goes by aktion alone, so each new submit button
    // needs a value of its own here or it gets the closing reply.
    web.onHandler("POST", path, [](const RecordedRequest& req) {
        const std::string action = formValue(req.body, "aktion");
        // The outer ok says the request was answered, the inner one how the action went. This
        // reply and the one for scheitern differ in the inner ok, and neither carries a document.
        // The message contains markup around the name.
        if (action == "speichern")
            return Reply{200, Json{{"ok", true}, {"json", {{"ok", true}, {"message", "Gespeichert für <b>" + formValue(req.body, "name") + "</b>."}}}}.dump()};
        if (action == "senden")
            return Reply{200, envelope(writeDoc("Nachricht an " + formValue(req.body, "an") + " gesendet."))};
        // The sizes are taken after decoding, so they count the bytes of the values themselves: an
        // unchanged form whose line breaks stay single bytes reports 6030 and 5000.
        if (action == "lang")
            return Reply{200, envelope(longDoc("Erhalten: " + std::to_string(formValue(req.body, "lang").size()) +
                                               " Bytes im Textfeld, " + std::to_string(formValue(req.body, "haken").size()) +
                                               " im Haken."))};
        if (action == "scheitern")
            return Reply{200, R"({"ok":true,"json":{"ok":false,"message":"Das ging schief."}})"};
        // Checking answers with the page again; the client keeps what was typed.
        return Reply{200, envelope(formDoc("Geprüft: Waffe " + formValue(req.body, "waffe") + ", Menge " +
                                           formValue(req.body, "menge")))};
    });
}

} // namespace fakes
