// The login card's refusals, the second factor, registration, staff applications, the mail, the
// help page and the server-described sample pages, as a new user meets them by following the
// README against the development server's own program: an empty client folder, the client's
// default configuration, the screens driven through their own functions and, where a page form
// has to be filled, through the pointer and the keyboard. The frames are saved as PNG.
#include "pages/camp/camp_page.h"
#include "pages/web/web_page.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"
#include "shell/app.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_shot.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using fakes::DevSiteRun;
using fakes::haveDisplay;
using fakes::runUntil;

namespace {

// Steps run one after the other, each until it says it is done; the run ends after the last or
// when one is not done within limit seconds (failed then names it).
struct Steps {
    using Step = std::function<bool(App&, double)>;
    std::vector<std::pair<std::string, Step>> list;
    size_t at = 0;
    double since = -1;
    std::string failed;

    void add(std::string name, Step step) { list.emplace_back(std::move(name), std::move(step)); }
    void run(App& app, double limit = 25) {
        runUntil(app, [&](App& a, double t) {
            if (since < 0) {
                since = t;
                fakes::phase(list[at].first);
            }
            if (list[at].second(a, t - since)) {
                since = t;
                if (++at == list.size()) return true;
                fakes::phase(list[at].first);
                return false;
            }
            if (t - since > limit) failed = list[at].first;
            return !failed.empty();
        });
        if (at < list.size() && failed.empty()) failed = list[at].first;
    }
};

// A pointer and keyboard of the test's own: set after the window's input is read each frame, so
// the page's widgets see a player's click and typing.
struct Pointer {
    ImVec2 pos{-1, -1};
    bool down = false;
    std::string typed;
    bool installed = false;

    void install() {
        if (installed) return;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePre;
        hook.UserData = this;
        hook.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
            Pointer& p = *static_cast<Pointer*>(h->UserData);
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = p.pos;
            io.MouseDown[0] = p.down;
            if (!p.typed.empty()) io.AddInputCharactersUTF8(p.typed.c_str());
            p.typed.clear();
        };
        ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
        installed = true;
    }
    // A click at (x, y) over frames: there, pressed, released. True once released.
    bool click(float x, float y, double t) {
        pos = ImVec2(x, y);
        down = t > 0.15 && t < 0.35;
        return t > 0.5;
    }
};

// The page's text fields, found by their fill, top to bottom: {left, top, right, bottom}.
struct Box {
    int x0, y0, x1, y1;
};
std::vector<Box> inputBoxes(const fakes::Shot& shot) {
    const uint32_t fill = 0x120805; // the page's input fill
    std::vector<Box> boxes;
    for (int y = 0; y < shot.height; ++y) {
        int run = 0, best = 0, bestEnd = 0;
        for (int x = 0; x < shot.width; ++x) {
            run = shot.near(fill, 3, x, y, x + 1, y + 1) ? run + 1 : 0;
            if (run > best) best = run, bestEnd = x;
        }
        if (best < 150) continue;
        // A placeholder's letters break a field's rows; the next field lies a label further down.
        if (!boxes.empty() && boxes.back().y1 >= y - 10 && std::abs(boxes.back().x1 - bestEnd) <= 6) {
            boxes.back().y1 = y;
            boxes.back().x0 = std::min(boxes.back().x0, bestEnd - best + 1);
        } else {
            boxes.push_back({bestEnd - best + 1, y, bestEnd, y});
        }
    }
    return boxes;
}

bool waitedFor(double t, double seconds) { return t > seconds; }

// The login screen with its pictures, once the newbie event's notice over it is closed as a player
// closes it ("Verstanden").
bool loginCardFree(App& a, double t) {
    if (!a.loginScreen || t < 1.0) return false;
    if (a.loginScreen->eventNoticeVisible) {
        a.loginScreen->closeNewbieEvent();
        return false;
    }
    return a.loginScreen->eventAvailable || t > 6.0;
}

} // namespace

// wartung is refused with the server's maintenance text; zweifaktor is asked for the second factor
// and signs in with 123456; in the hub, BEWERBUNGEN opens the form with his name and id, and the
// server takes the application only with the captcha's 4711.
TEST(DevLoginPagesScreenshots, MaintenanceTwoFactorAndStaffApplication) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    std::string maintenanceText, twoFactorText, formName, captcha;
    bool signedInDuringMaintenance = true, twoFactorInCamp = false;
    int32_t formId = 0;
    struct Sent {
        const char* captcha;
        const char* picture;
        std::string status;
        bool ok = false;
    };
    Sent sent[] = {{"1234", "dev_staff_application_wrong_captcha.png"}, {"4711", "dev_staff_application_sent.png"}};
    Steps steps;
    steps.add("the login screen", [&](App& a, double t) {
        if (!loginCardFree(a, t)) return false;
        DevSiteRun::signIn(a, "wartung", "arena123");
        return true;
    });
    steps.add("the maintenance refusal", [&](App& a, double t) {
        if (a.loginScreen->busy || a.loginScreen->errorText.empty() || !waitedFor(t, 0.5)) return false;
        maintenanceText = a.loginScreen->errorText;
        signedInDuringMaintenance = a.session.loggedIn;
        fakes::saveScreenshot(fakes::grab(a.window), "dev_login_maintenance.png");
        DevSiteRun::signIn(a, "zweifaktor", "arena123");
        return true;
    });
    steps.add("the second factor asked for", [&](App& a, double t) {
        if (a.loginScreen->busy || !a.loginScreen->twoFactor || !waitedFor(t, 0.5)) return false;
        twoFactorText = a.loginScreen->errorText;
        fakes::saveScreenshot(fakes::grab(a.window), "dev_login_two_factor.png");
        copyToBuffer(a.loginScreen->totpCode, sizeof a.loginScreen->totpCode, "123456");
        DevSiteRun::signIn(a, "zweifaktor", "arena123");
        return true;
    });
    steps.add("the hub", [&](App& a, double t) {
        if (a.screen != 1 || !a.mainFrame || a.session.rank <= 0) return false;
        // His camp, with its extra data: he signs in with a second factor, so it says 2FA is on.
        const CampPage& camp = *a.mainFrame->campPage;
        if (!camp.loaded || camp.extra.items.empty() || !waitedFor(t, 1.0)) return false;
        twoFactorInCamp = camp.extra.two_fa;
        fakes::saveScreenshot(fakes::grab(a.window), "dev_login_two_factor_camp.png");
        // The happy hour's notice is modal: a player closes it before he can reach the footer.
        keyqueue::onKey(GLFW_KEY_ESCAPE, GLFW_PRESS);
        keyqueue::onKey(GLFW_KEY_ESCAPE, GLFW_RELEASE);
        return true;
    });
    steps.add("the notice closed", [&](App& a, double) {
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
        a.mainFrame->openApplications(); // BEWERBUNGEN in the footer
        return true;
    });
    steps.add("the application form", [&](App& a, double t) {
        MainFrame& f = *a.mainFrame;
        if (f.captchaText.empty() || f.applicationCsrf.empty() || !waitedFor(t, 1.0)) return false;
        formName = f.applicationUserName;
        formId = f.applicationUserId;
        captcha = f.captchaText;
        fakes::saveScreenshot(fakes::grab(a.window), "dev_staff_application_form.png");
        return true;
    });
    for (Sent& s : sent) {
        steps.add(std::string("sending with ") + s.captcha, [&](App& a, double) {
            MainFrame& f = *a.mainFrame;
            if (f.applicationSendReply.valid() || f.captchaReply.valid()) return false;
            f.applicationStatus.clear();
            f.captchaAnswer = s.captcha;
            f.applicationMessage = "Ich helfe gern im Chat.";
            f.sendApplication();
            return true;
        });
        steps.add(std::string("the reply to ") + s.captcha, [&](App& a, double t) {
            MainFrame& f = *a.mainFrame;
            if (f.applicationStatus.empty() || f.captchaText.empty() || !waitedFor(t, 0.5)) return false;
            s.status = f.applicationStatus;
            s.ok = f.applicationOk;
            fakes::saveScreenshot(fakes::grab(a.window), s.picture);
            return true;
        });
    }
    steps.run(*run.app);
    EXPECT_EQ(steps.failed, "");
    EXPECT_EQ(maintenanceText, "Wartungsarbeiten: Die Arena ist bald wieder geöffnet.");
    EXPECT_FALSE(signedInDuringMaintenance);
    EXPECT_EQ(twoFactorText, "Bitte gib deinen Zwei-Faktor-Code ein.");
    EXPECT_EQ(run.app->session.username, "zweifaktor");
    EXPECT_EQ(run.app->session.characterName, "Livia Custos");
    EXPECT_TRUE(twoFactorInCamp) << "his camp says 2FA is not active";
    EXPECT_EQ(formName, "zweifaktor");
    EXPECT_EQ(formId, run.app->session.userId);
    EXPECT_NE(formId, 0);
    EXPECT_EQ(captcha, "4711");
    EXPECT_EQ(sent[0].status, "Captcha falsch.");
    EXPECT_FALSE(sent[0].ok);
    EXPECT_EQ(sent[1].status, "Danke! Deine Bewerbung ist eingegangen.");
    EXPECT_TRUE(sent[1].ok);
}

// REGISTRIEREN creates an account at once, which then signs in as a player of its own; [N] opens
// the three letters, "Nachricht schreiben" sends one, [Hilfe] opens the help page, and each of its
// "Beispielseiten" links opens the server-described page it names.
TEST(DevLoginPagesScreenshots, RegistrationMailHelpAndSamplePages) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    Pointer pointer;
    std::string registered, signedInAs, gladiator, inbox, writeForm, sentReply, help;
    struct SamplePage {
        const char* link;
        const char* picture;
        const char* landsOn;
        const char* shows; // in the document or, for an error view, its text
        bool errorView;
        std::string query, seen;
    };
    SamplePage samples[] = {
        {"page=start", "dev_sample_page_start.png", "page=start", "Willkommen im Ludus", false},
        {"page=formular", "dev_sample_page_form.png", "page=formular", "\"t\":\"form\"", false},
        {"page=umleitung", "dev_sample_page_redirect.png", "page=start", "Willkommen im Ludus", false},
        {"page=schleife", "dev_sample_page_loop.png", "page=schleife", "Seite lädt sich endlos neu.", true},
        {"page=fehler", "dev_sample_page_error.png", "page=fehler", "Diese Seite ist nur für Clanmitglieder.", true},
        {"page=kaputt", "dev_sample_page_broken.png", "page=kaputt", "Seite nicht ladbar (HTTP 500)", true},
    };
    auto route = [](App& a, const std::string& query) { // a header entry or link, as the hub routes it
        if (!a.mainFrame->openPage(query)) a.mainFrame->webPage->navigate(query);
    };
    auto pageShown = [](App& a) {
        const WebPage& w = *a.mainFrame->webPage;
        return a.mainFrame->page == 7 && !w.busy() && (w.isLoaded() || !w.error().empty());
    };
    Steps steps;
    steps.add("the login screen", [&](App& a, double t) {
        if (!loginCardFree(a, t)) return false;
        a.loginScreen->fetchRegisterToken(); // REGISTRIEREN
        return true;
    });
    steps.add("the registration form", [&](App& a, double) {
        LoginScreen& l = *a.loginScreen;
        if (l.csrfToken.empty()) return false;
        copyToBuffer(l.regUserName, sizeof l.regUserName, "neuling");
        copyToBuffer(l.regEmail, sizeof l.regEmail, "neuling@example.invalid");
        copyToBuffer(l.regPassword, sizeof l.regPassword, "tiro2024");
        copyToBuffer(l.regPasswordRepeat, sizeof l.regPasswordRepeat, "tiro2024");
        l.termsAccepted = true;
        l.submitRegister();
        return true;
    });
    steps.add("the account created", [&](App& a, double t) {
        LoginScreen& l = *a.loginScreen;
        if (l.busy || (l.infoText.empty() && l.errorText.empty()) || !waitedFor(t, 0.5)) return false;
        registered = l.infoText.empty() ? l.errorText : l.infoText;
        fakes::saveScreenshot(fakes::grab(a.window), "dev_login_registered.png");
        l.registerMode = false; // ZUM LOGIN; the card keeps the new name
        DevSiteRun::signIn(a, l.userName, "tiro2024");
        return true;
    });
    steps.add("the hub of the new account", [&](App& a, double t) {
        if (a.screen != 1 || !a.mainFrame || !a.mainFrame->webPage || !waitedFor(t, 2.0)) return false;
        signedInAs = a.session.username;
        gladiator = a.session.characterName;
        route(a, "page=nachrichten"); // [N]
        return true;
    });
    steps.add("the letters", [&](App& a, double t) {
        if (!pageShown(a) || !waitedFor(t, 1.0)) return false;
        inbox = a.mainFrame->webPage->currentDocument().dump();
        fakes::saveScreenshot(fakes::grab(a.window), "dev_messages.png");
        route(a, "page=nachrichten_schreiben"); // the mail's "Nachricht schreiben"
        return true;
    });
    // The form filled and sent with the pointer and the keyboard: "An", "Betreff", the text, then
    // the "Senden" button below the text.
    std::vector<Box> fields;
    steps.add("the write form", [&](App& a, double t) {
        if (!pageShown(a) || !waitedFor(t, 1.0)) return false;
        pointer.install();
        writeForm = a.mainFrame->webPage->currentDocument().dump();
        fields = inputBoxes(fakes::grab(a.window));
        return true;
    });
    const char* const typed[] = {"cassius", "Gruss", "Bis morgen in der Arena."};
    for (int i = 0; i < 3; ++i) {
        steps.add("field " + std::to_string(i), [&, i](App&, double t) {
            if (fields.size() != 3) return true; // reported below
            const Box& b = fields[size_t(i)];
            if (!pointer.click(float(b.x0 + 20), float(b.y0 + 6), t)) return false;
            pointer.typed = typed[i];
            return true;
        });
    }
    steps.add("Senden", [&](App&, double t) {
        if (fields.size() != 3) return true;
        return pointer.click(float(fields[2].x0 + 24), float(fields[2].y1 + 20), t);
    });
    steps.add("the message sent", [&](App& a, double t) {
        if (!pageShown(a) || !waitedFor(t, 1.0)) return false;
        pointer.pos = ImVec2(-1, -1);
        sentReply = a.mainFrame->webPage->currentDocument().dump();
        fakes::saveScreenshot(fakes::grab(a.window), "dev_message_sent.png");
        route(a, "page=hilfe"); // [Hilfe]
        return true;
    });
    steps.add("the help page", [&](App& a, double t) {
        if (!pageShown(a) || !waitedFor(t, 1.0)) return false;
        help = a.mainFrame->webPage->currentDocument().dump();
        fakes::saveScreenshot(fakes::grab(a.window), "dev_help.png");
        return true;
    });
    for (SamplePage& s : samples) {
        steps.add(std::string("opening ") + s.link, [&](App& a, double) {
            route(a, "page=hilfe");
            route(a, s.link); // as the help page's link does
            return true;
        });
        steps.add(std::string("showing ") + s.link, [&](App& a, double t) {
            if (!pageShown(a) || !waitedFor(t, 1.0)) return false;
            const WebPage& w = *a.mainFrame->webPage;
            s.query = w.currentQuery();
            s.seen = s.errorView ? w.error() : w.currentDocument().dump();
            fakes::saveScreenshot(fakes::grab(a.window), s.picture);
            return true;
        });
    }
    steps.run(*run.app);
    EXPECT_EQ(steps.failed, "");
    EXPECT_EQ(registered, "Account erstellt. Du kannst dich jetzt anmelden.");
    // The next sign-in with the new name and password is the server's new account, not gladius.
    EXPECT_EQ(signedInAs, "neuling");
    EXPECT_FALSE(gladiator.empty());
    EXPECT_NE(gladiator, "Magnus");
    for (const char* letter : {"page=nachrichten&id=1", "page=nachrichten&id=2", "page=nachrichten&id=3"})
        EXPECT_NE(inbox.find(letter), std::string::npos) << letter;
    EXPECT_NE(inbox.find("Nachricht schreiben"), std::string::npos);
    EXPECT_NE(writeForm.find("\"name\":\"an\""), std::string::npos);
    std::string found;
    for (const Box& b : fields)
        found += " (" + std::to_string(b.x0) + "," + std::to_string(b.y0) + ")-(" + std::to_string(b.x1) + "," + std::to_string(b.y1) + ")";
    ASSERT_EQ(fields.size(), 3u) << "the write form's fields on screen:" << found;
    // The server names the addressee it received.
    EXPECT_NE(sentReply.find("Nachricht an cassius gesendet."), std::string::npos) << sentReply;
    EXPECT_NE(help.find("Beispielseiten"), std::string::npos);
    // Escape closes windows; it never leaves the arena, and the help says so.
    EXPECT_EQ(help.find("Arena verlassen"), std::string::npos);
    EXPECT_NE(help.find("die Arena verlässt nur VERLASSEN"), std::string::npos);
    for (const SamplePage& s : samples) {
        EXPECT_NE(help.find(std::string("\"q\":\"") + s.link + "\""), std::string::npos) << s.link;
        EXPECT_EQ(s.query, s.landsOn) << s.link;
        EXPECT_NE(s.seen.find(s.shows), std::string::npos) << s.link << ": " << s.seen.substr(0, 300);
    }
}
