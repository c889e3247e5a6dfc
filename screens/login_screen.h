#pragma once
// The landing page of the client (screen state 0): sign-in and registration card, navigation bar,
// footer, the animated background and gallery, and the support form. Main thread only; requests
// run as background tasks and are polled here with a zero wait.
#include "app/http.h"
#include "app/json_reply.h"
#include "screens/login_background.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

// What the sign-in shows after the web site has taken over the account.
inline constexpr const char* kBrowserText = "Du hast dich im Browser angemeldet. Bitte schließe den Client.";

class AppContext;
struct CachedTexture;
struct Config;
struct ImDrawList;

// A captcha made ready on the worker that fetched it: rasterised shapes with the letters drawn in.
struct CaptchaImage {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

class LoginScreen {
public:
    explicit LoginScreen(AppContext& app);
    ~LoginScreen();
    LoginScreen(const LoginScreen&) = delete;
    LoginScreen& operator=(const LoginScreen&) = delete;

    void draw(float dt);

    // Sign-in (password, two-factor code, Steam ticket) and its reply.
    void submitLogin();
    void submitSteamLogin();
    void pollLogin();
    // The Steam button of the card.
    void startSteamLogin();

    // Registration.
    void fetchRegisterToken();
    void submitRegister();
    void pollRegister();

    // Remembered credentials (account.dat).
    void loadCredentials();
    void saveCredentials();

    // The language tab: de -> en -> es -> tr -> fr -> de.
    void switchLanguage();
    void persistNewbieEventHide();

    // Newbie event notice.
    void pollNewbieEvent();
    void drawNewbieEvent();
    void closeNewbieEvent();

    // Landing presentation.
    void drawBackground(float dt, float W, float H);
    void drawBladeEditor(float W, float H);
    void loadBlade();
    void saveBlade();

    // Support form.
    void openSupport();
    void drawSupport();
    void fetchSupportCaptcha();
    void submitSupport();
    void pollSupport();

    AppContext* app;
    // Folder of the program, whose "config" folder holds client_settings.json (tests use their own).
    std::filesystem::path programDir;

    // Sign-in form.
    char userName[256] = {};
    char password[128] = {};
    char totpCode[16] = {};
    bool focusUserName = true;
    bool remember = false;
    bool twoFactor = false;
    bool busy = false;
    bool steamPending = false;
    bool linkSteam = false;
    std::string steamTicket;
    std::future<JsonReply> loginReply;

    // Registration.
    bool registerMode = false;
    bool termsAccepted = false;
    char regUserName[256] = {};
    char regEmail[256] = {};
    char regPassword[128] = {};
    char regPasswordRepeat[128] = {};
    std::string csrfToken;
    std::future<JsonReply> tokenReply;
    std::future<JsonReply> registerReply;

    // Messages of the card.
    std::string errorText;
    std::string infoText;

    // Support form.
    bool supportOpen = false;
    bool supportSending = false;
    bool supportSent = false;
    int32_t supportType = 0;
    char supportUser[256] = {};
    char supportUserId[16] = {};
    char supportEmail[180] = {};
    char supportReason[3001] = {};
    char supportCode[12] = {};
    std::string supportMessage;
    std::future<CaptchaImage> supportCaptchaReply;
    std::future<HttpResponse> supportReply;
    CachedTexture* captchaTexture = nullptr; // the cache's "support-captcha" record once one arrived

    // Newbie event notice: asked once per screen object; the tab and the notice follow its reply.
    std::future<HttpResponse> eventRequest;
    bool eventRequested = false;
    bool eventAvailable = false;
    bool eventNoticeVisible = false;
    bool eventHideChecked = false;
    int32_t eventSpPct = 0;
    int32_t eventRemainingSec = 0;
    double eventFetchedAt = 0;
    std::string eventEndsAt;
    std::string eventImage;
    std::string eventHiddenMarker;

    // Landing presentation (background, blade, gallery).
    LandingScene scene;
    bool bladeLoaded = false;
    bool bladeEditorOn = false;
    int draggedPoint = -1;
    double bladeSavedAt = -1.0;
    int zoomedShot = -1;
    float zoomAlpha = 0;

    // Fade to the hub after a successful sign-in.
    float leaveTimer = 0;
    bool leaving = false;

private:
    void drawStage(float W, float H, float fade);
    void drawCard(float L, float T, float B, float& cardX, float& cardBottom);
    void drawNavigation(float L, float R, float Y, float navH);
    void drawFooter(float L, float R, float y);
    void drawLogo(float W, float H);
    void drawGallery(float dt, float W, float H, float fade);
    void drawGalleryInput(float W, float H);
    const std::string& configLanguage() const;
    std::string imagePath(const std::string& name) const;
};

// Sign-in reply, read field by field: a missing key or one of another type gives the default.
struct LoginReply {
    bool ok = false;
    int64_t userId = 0;
    std::string username;
    int64_t characterId = 0;
    std::string characterName;
    std::string playerName;
    int32_t level = 1;
    bool hasXp = false;
    double xp = 0;
    int32_t trainingTier = 1;
    int64_t clanId = 0;
    int32_t arenaId = 0;
    std::string wsJoinToken;
    std::string sessionId;
    std::string clientToken;
    bool twoFactorRequired = false;
    bool steamUnlinked = false;
    bool steamDisabled = false;
    std::string message = "Login fehlgeschlagen.";
};

// The reply object (already parsed) with the session cookie as the session id's fallback.
LoginReply readLoginReply(const nlohmann::json& reply, const std::string& cookieSessionId);

// The registration's form token reply: true with the token when the server gives one; false when
// the reply is a failure or refusal (the screen logs it and asks again on the next press).
bool readRegisterToken(const HttpResponse& http, const nlohmann::json& reply, std::string& token);

// The registration form's reply. readable is false when the request failed or the body is no
// JSON object; message is the server's own text (empty when it sends none); tokenSpent is set
// when the server refused the form token, so a fresh one is asked.
struct RegisterReply {
    bool readable = false;
    bool ok = false;
    std::string message;
    bool tokenSpent = false;
};
RegisterReply readRegisterReply(const HttpResponse& http, const nlohmann::json& reply);

// The site root for static pages (terms, imprint, privacy) from the configured web base.
std::string siteRootFromWebBase(const std::string& url);
// The game's community chat, opened by the login screen's "DISCORD" tab and the hub header's
// "[Discord]" link: one address for both.
constexpr const char* kCommunityInvite = "https://chat.vorlane.example/invite/arena";
// url + "?" or "&" + "lang=" + code ("de" when empty).
std::string appendLangParam(const std::string& url, const std::string& code);
// 1 for "de" and unknown codes, 2 "en", 3 "es", 4 "tr", 5 "fr".
int loginLanguageIndex(const std::string& code);
// The code after this one in the switch's cycle; an unknown code goes to "en".
const char* nextLoginLanguage(const std::string& code);

// Local path of a landing picture under the public root: the name, then the name with .png and
// .webp swapped, each under "assets/images/" and "assets/img/landing/ostrel/"; the first that exists.
std::string landingImagePath(const Config& config, const std::string& name);

// Opens an http(s) address in the browser; an empty one does nothing.
void openUrl(const std::string& url);

// <program folder>/config/client_settings.json; empty when the program folder is unknown.
std::filesystem::path clientSettingsPath(const std::filesystem::path& programDir);
std::filesystem::path clientSettingsPath();
// Read-modify-write of one string key of a settings file (written beside and renamed over it).
// An empty value removes the key. Failures are silent.
void saveSettingsKey(const std::filesystem::path& path, const char* key, const std::string& value);
void saveLanguageSetting(const std::filesystem::path& path, const std::string& code);
std::string loadNewbieEventHide(const std::filesystem::path& clientSettings);
void saveNewbieEventHide(const std::filesystem::path& clientSettings, const std::string& value);

// <user data folder>/Vorlane/account.dat; empty when no data folder is known.
std::filesystem::path accountFilePath();
// The key that seals it, beside it.
std::filesystem::path accountKeyPath(const std::filesystem::path& account);
// The name and password account.dat remembers; false when there are none to use (no file, one
// that cannot be read or unsealed, or one without both texts).
bool readSavedSignIn(const std::filesystem::path& account, std::string& user, std::string& password);

// The card's button and labelled text field.
bool loginButton(const char* label, float width);
bool loginInput(const char* label, const char* id, char* buffer, size_t size, int flags, float width, bool focus);
// Copies text into a fixed buffer, cut at the last whole UTF-8 character that fits in size - 1 bytes.
void copyToBuffer(char* buffer, size_t size, const std::string& text);
void drawRotatedImage(ImDrawList* list, const CachedTexture* texture, float cx, float cy, float hw, float hh,
                      float angle, float alpha);

// Support form helpers: the text elements of a captcha SVG drawn into its rasterised pixels, and
// the text of the HTML paragraph that carries a class.
void renderSvgText(const std::string& svg, unsigned char* pixels, int width, int height);
std::string extractHtmlMessage(const std::string& html, const std::string& cls);
