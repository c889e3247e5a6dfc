/*
 * Drives the Steam wrapper against a fake backend, so no Steam client is needed. A test starts
 * Steam, requests a ticket and receives a handle, queues an answer for that handle on the fake,
 * and lets runCallbacks deliver it. Polling then gives 0 while waiting, 1 with the ticket as hex
 * text, and -1 when there is no ticket. The wrapper and the fake hold global state, which the
 * fixture sets up anew for each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/steam.h"
#include "app/steam_backend.h"
#include "tests/fakes/fake_steam.h"
#include "tests/fakes/test_support.h"

namespace {

using testsupport::LogCapture;
using testsupport::TempFolder;

class SteamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake's records outlive a test; without the reset, call counts and handle numbers
        // would carry over from the test before.
        fake_steam::reset();
        steam::setBackend(&fake_steam::backend());
    }
    void TearDown() override { steam::setBackend(nullptr); }

    // Steam started with a configured id and a ticket requested; returns its handle.
    uint32_t startAndRequest() {
        EXPECT_TRUE(steam::init(480, program_.path().string()));
        EXPECT_TRUE(steam::requestWebTicket());
        // The newest handle is at the back, which matters to tests that request more than once.
        return fake_steam::state().issued.back();
    }

    int poll() { return steam::pollWebTicket(ticket_, error_); }

    TempFolder program_;
    // Both outputs start with text that no answer produces, so a poll that forgets to clear them
    // is noticed.
    std::string ticket_ = "stale";
    std::string error_ = "stale";
};

TEST_F(SteamTest, AppIdComesFromConfigurationOrSteamAppIdFile) {
    struct Case {
        int configured;
        const char* file; // null: no steam_appid.txt
        // A configured id above zero wins over the file. Otherwise the leading digits of the file
        // count, after blanks and before any other text: "123abc" gives 123. A sign, no digits, or
        // a number too large for 32 bits gives 0.
        uint32_t expected;
    } cases[] = {
        {480, "730", 480},
        {0, "730\n", 730},
        {-3, "  \t730 # test app", 730},
        {0, "123abc", 123},
        {0, nullptr, 0},
        {0, "", 0},
        {0, "abc", 0},
        {0, "-5", 0},
        {0, "+5", 0},
        {0, "99999999999", 0},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        if (c.file) testsupport::writeText(dir / "steam_appid.txt", c.file);
        EXPECT_EQ(steam::resolveAppId(c.configured, dir.path().string()), c.expected)
            << c.configured << " / " << (c.file ? c.file : "(no file)");
    }
}

TEST_F(SteamTest, WithoutAppIdNothingStartsAndNothingIsLogged) {
    LogCapture log;
    EXPECT_FALSE(steam::init(0, program_.path().string()));
    EXPECT_EQ(fake_steam::state().startCalls, 0);
    EXPECT_FALSE(steam::isReady());
    EXPECT_FALSE(steam::requestWebTicket());
    // Without a started backend, the remaining calls must be harmless, since a game loop may make
    // them in every frame.
    steam::runCallbacks();
    EXPECT_EQ(poll(), -1);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(log.text(), "");
}

TEST_F(SteamTest, AppIdFromFileStartsSteamAndIsLogged) {
    LogCapture log;
    testsupport::writeText(program_ / "steam_appid.txt", "2450\n");
    EXPECT_TRUE(steam::init(0, program_.path().string()));
    EXPECT_TRUE(steam::isReady());
    EXPECT_NE(log.text().find("Steamworks bereit, App 2450"), std::string::npos) << log.text();
    // A second init reports success but must not start the backend again, as the count of one
    // shows.
    EXPECT_TRUE(steam::init(0, program_.path().string()));
    EXPECT_EQ(fake_steam::state().startCalls, 1);
}

TEST_F(SteamTest, RefusedStartIsWarnedAndLeavesEverythingInert) {
    LogCapture log;
    fake_steam::state().startOk = false;
    EXPECT_FALSE(steam::init(480, program_.path().string()));
    EXPECT_NE(log.text().find("WARN  Steamworks nicht aktiv: Steam läuft nicht"), std::string::npos) << log.text();
    EXPECT_FALSE(steam::isReady());
    EXPECT_FALSE(steam::requestWebTicket());
    EXPECT_TRUE(fake_steam::state().issued.empty());
}

TEST_F(SteamTest, BuiltInBackendReportsSteamNotAvailable) {
    // Passing null removes the fake from SetUp and brings back the backend that is built in.
    steam::setBackend(nullptr);
    LogCapture log;
    EXPECT_FALSE(steam::init(480, program_.path().string()));
    EXPECT_NE(log.text().find("Steamworks nicht aktiv: "), std::string::npos) << log.text();
    EXPECT_FALSE(steam::isReady());
    EXPECT_FALSE(steam::requestWebTicket());
    steam::runCallbacks();
    steam::shutdown();
}

TEST_F(SteamTest, ReadyTicketIsLowerCaseHexAfterTheNextFrame) {
    uint32_t h = startAndRequest();
    EXPECT_EQ(fake_steam::state().identities, std::vector<std::string>{"vorlane"});
    EXPECT_EQ(poll(), 0);

    // The chosen bytes show that leading zeros are kept and that digits are lower case: 00 ab 0f
    // 5a at the start, f0 at the end. 234 bytes make 468 digits.
    std::vector<uint8_t> bytes(234, 0x5A);
    bytes[0] = 0x00;
    bytes[1] = 0xAB;
    bytes[2] = 0x0F;
    bytes[233] = 0xF0;
    fake_steam::answer(h, bytes);
    EXPECT_EQ(poll(), 0) << "answers arrive only inside runCallbacks";
    steam::runCallbacks();

    // Polling does not use up the ticket; the second round must give the same answer.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(poll(), 1);
        EXPECT_EQ(error_, "");
        ASSERT_EQ(ticket_.size(), 468u);
        EXPECT_EQ(ticket_.substr(0, 8), "00ab0f5a");
        EXPECT_EQ(ticket_.substr(466), "f0");
    }
}

TEST_F(SteamTest, OversizedAnswerIsCutToWhatSteamCarries) {
    uint32_t h = startAndRequest();
    // The answer claims 3000 bytes, but 5120 hex digits stand for only 2560. The claimed size must
    // not be used to read beyond the data carried.
    fake_steam::answerClaimingSize(h, 3000, 0xC3);
    steam::runCallbacks();
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(ticket_.size(), 5120u);
    EXPECT_EQ(ticket_.find_first_not_of("c3"), std::string::npos);
}

TEST_F(SteamTest, AnswerForAnotherTicketIsIgnored) {
    uint32_t h = startAndRequest();
    // No handle h + 7 was issued here, so the wrapper has to compare handles and go on waiting for
    // its own.
    fake_steam::answer(h + 7, {1, 2, 3});
    steam::runCallbacks();
    EXPECT_EQ(poll(), 0);
    fake_steam::answer(h, {1, 2, 3});
    steam::runCallbacks();
    EXPECT_EQ(poll(), 1);
    EXPECT_EQ(ticket_, "010203");
}

TEST_F(SteamTest, RefusedOrEmptyTicketIsReportedAsRefused) {
    // The last case reports success, result 1, but carries no bytes; it has to count as refused
    // too.
    struct Case {
        int result;
        int bytes;
    } cases[] = {{2, 0}, {5, 16}, {1, 0}};
    for (const auto& c : cases) {
        // Steam stays started between rounds, so each round only adds a request after the refused
        // one.
        uint32_t h = startAndRequest();
        if (c.result == 1) fake_steam::answer(h, std::vector<uint8_t>(static_cast<size_t>(c.bytes), 1));
        else fake_steam::refuse(h, c.result);
        steam::runCallbacks();
        EXPECT_EQ(poll(), -1) << c.result;
        EXPECT_EQ(ticket_, "");
        EXPECT_EQ(error_, "Steam-Ticket abgelehnt.");
    }
}

TEST_F(SteamTest, PollWithoutTicketOrAfterCancelAnswersNothingRequested) {
    EXPECT_EQ(poll(), -1);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(ticket_, "");

    uint32_t h = startAndRequest();
    steam::cancelTicket();
    EXPECT_EQ(fake_steam::state().cancelled, std::vector<uint32_t>{h});
    // An answer may already be on its way when the ticket is cancelled; it must not bring the
    // ticket back.
    fake_steam::answer(h, {1});
    steam::runCallbacks();
    EXPECT_EQ(poll(), -1);
    EXPECT_EQ(error_, "");
}

TEST_F(SteamTest, NewRequestCancelsTheEarlierTicketWithSteamFirst) {
    startAndRequest();
    ASSERT_TRUE(steam::requestWebTicket());
    // The old ticket is cancelled before the new one is requested. The fake numbers its handles
    // from 1, which is why the answer below can name ticket 1.
    EXPECT_EQ(fake_steam::state().calls, (std::vector<std::string>{"start", "ticket 1", "cancel 1", "ticket 2"}));
    fake_steam::answer(1, {9});
    steam::runCallbacks();
    EXPECT_EQ(poll(), 0) << "the answer for the cancelled ticket must not complete the new one";
}

TEST_F(SteamTest, RequestWithoutHandleFails) {
    ASSERT_TRUE(steam::init(480, program_.path().string()));
    // Steam is running but hands out no ticket, so the failed request must leave nothing to wait
    // for.
    fake_steam::state().giveHandles = false;
    EXPECT_FALSE(steam::requestWebTicket());
    EXPECT_EQ(poll(), -1);
    EXPECT_EQ(error_, "");
}

TEST_F(SteamTest, ShutdownCancelsTheTicketAndStopsSteam) {
    uint32_t h = startAndRequest();
    steam::shutdown();
    EXPECT_EQ(fake_steam::state().calls.back(), "stop");
    EXPECT_EQ(fake_steam::state().cancelled, std::vector<uint32_t>{h});
    EXPECT_FALSE(steam::isReady());
    EXPECT_EQ(poll(), -1);
    // The second shutdown has nothing to stop, and the backend must not see another call.
    steam::shutdown();
    EXPECT_EQ(fake_steam::state().stopCalls, 1);
}

} // namespace
