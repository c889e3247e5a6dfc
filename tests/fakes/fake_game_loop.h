#pragma once
// The web back end's "gameloop.php" on a FakeWeb: every POST is one action named by "action" in
// its JSON body. Each action answers from a script (replies used in order, the last one kept) or
// from a default; every call is recorded with its parsed body. Thread-safe.
#include "tests/fakes/fake_web.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class FakeGameLoop {
public:
    // Registers POST apiPrefix + "gameloop.php" on web.
    explicit FakeGameLoop(FakeWeb& web, const std::string& apiPrefix = "api/");

    // The replies of one action, in order; once used up the last one repeats.
    void script(const std::string& action, std::vector<Reply> replies);
    void answer(const std::string& action, const std::string& body) { script(action, {Reply{200, body}}); }
    // The reply of an action without a script (initially {"success":true}).
    void setDefault(Reply reply);

    // Bodies received for an action, in order.
    std::vector<nlohmann::json> received(const std::string& action) const;
    size_t count(const std::string& action) const { return received(action).size(); }
    // Every action name received, in order.
    std::vector<std::string> actions() const;
    void clear();

private:
    Reply replyFor(const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Reply>> scripts_;
    std::map<std::string, size_t> used_;
    Reply default_{200, R"({"success":true})"};
    std::vector<std::pair<std::string, nlohmann::json>> calls_;
};

} // namespace fakes
