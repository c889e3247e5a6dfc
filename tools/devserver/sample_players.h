#pragma once
// The sample users of the development server and who is asking. Each request is answered for the
// account its session cookie names (the sign-in hands the cookie out); a request without one, or
// one whose cookie names a session this run never handed out, is refused as signed out. Every
// account keeps its own purse and standing while the server runs.
#include "tests/fakes/fake_web.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

struct SamplePlayer {
    int64_t userId = 0;
    std::string username;
    std::string gladiator;     // the camp's active gladiator
    std::string look;          // the gladiator's pictures and model ("magnus", "priscus", "versus")
    int64_t clanId = 0;        // 0: no clan
    int premiumDays = 0;       // premium time left (0: none); the bank sells more
    int rank = 0;              // the header's rank
    bool coLeader = false;     // in the clan's roster
    std::string ability = "Akute Stärke"; // the gladiator's own (camp) ability in the arena
    std::string title = "Rekrut";         // the camp's and the arena's title
    int platinPieces = 0;                 // platinum pieces worn (four: the set and its bonus)
    double jackpot = 0;                   // the camp's jackpot coins
    bool admin = false;                   // an administrator: the hub's ADMIN tab
    // At the server's start.
    int level = 1;
    double victoryPoints = 0;
    double silver = 0, gold = 0;
};

struct SampleClan {
    int64_t id = 0;
    std::string name;
    std::string tag;
};
// Premium as every page tells it: the camp's upgrade mode, the HUD, the editor and the bank.
inline bool hasPremium(const SamplePlayer& p) { return p.premiumDays > 0; }

// The clans the clan page, the ranking and the arena know (the sample world's first), and those
// founded while the server runs.
std::vector<SampleClan> sampleClans();
// The clan of an id (an empty one for an unknown id or 0).
SampleClan sampleClan(int64_t id);

// The accounts that can sign in, with their passwords.
struct SampleAccount {
    std::string password;
    SamplePlayer player;
    bool twoFactor = false;
    bool maintenance = false;
    bool signedInElsewhere = false; // the presence check answers "in use" from the first ping on
    bool signedInInBrowser = false; // ... "in use in the browser"
};
std::vector<SampleAccount> sampleAccounts();

// A newly registered account: its own fresh gladiator, no clan, no premium, a small purse.
SamplePlayer freshPlayer(int64_t userId, const std::string& username);
// Known to the server from now on (sign-in and registration call it); kept while it runs.
void addPlayer(const SamplePlayer& player);
// The asking account's premium days from now on (a premium pack bought in the bank adds to them).
void setPremiumDays(int days);
// The asking account's jackpot from now on (the arena's jackpot coins add to it).
void setJackpot(double jackpot);
// A clan the asking account founded on the clan page: from now on he leads it, and the header,
// the camp and the arena know its name and tag.
void clanFounded(const SampleClan& clan);
// Whether this account signs in with a two-factor code (his camp shows it as active).
bool usesTwoFactor(int64_t userId);
// A token nobody can work out from another: prefix and 32 hex digits read from the system's random
// source for this token alone (sessions, join tokens, form tokens).
std::string freshToken(const std::string& prefix);
// Requests carrying this session id are answered for this account.
void bindSession(const std::string& sessionId, int64_t userId);
// An arena join token handed to this account (at sign-in or by the token endpoint); the local arena
// takes the joining player's id and clan from it. 0 for a token this server never handed out.
void bindJoinToken(const std::string& token, int64_t userId);
int64_t joinTokenUser(const std::string& token);

// The account the current request comes from (gladius outside of a request).
SamplePlayer askingPlayer();
int64_t askingUserId();
// Until it ends, this thread answers for that account (a page opened without the client's session,
// such as a pack's checkout page, books for the account that asked for the checkout).
class ActingFor {
public:
    explicit ActingFor(int64_t userId);
    ~ActingFor();
    ActingFor(const ActingFor&) = delete;
    ActingFor& operator=(const ActingFor&) = delete;

private:
    int64_t before_;
};
// A known account by user id (gladius for an unknown one).
SamplePlayer playerById(int64_t userId);
std::vector<SamplePlayer> knownPlayers();
// Answers every request of web for the account its session cookie names; a request without a
// session or with an unknown one gets a refusal ("Sitzung abgelaufen — bitte neu einloggen.")
// wherever it asks after the sign-in.
void answerForTheAsker(fakes::FakeWeb& web);

} // namespace devserver
