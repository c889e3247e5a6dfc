/*
 * Answers the POSTs of one endpoint on a FakeWeb from per-action reply scripts and records what
 * was posted. The constructor installs replyFor as the route's handler, which runs on the web
 * server's threads while a test uses the other methods, so scripts, script positions and calls
 * share one mutex.
 */
#include "tests/fakes/fake_game_loop.h"

namespace fakes {

FakeGameLoop::FakeGameLoop(FakeWeb& web, const std::string& apiPrefix) {
    // The handler holds this, so the object must stay alive while requests can still arrive.
    web.onHandler("POST", apiPrefix + "gameloop.php", [this](const RecordedRequest& r) { return replyFor(r); });
}

Reply FakeGameLoop::replyFor(const RecordedRequest& request) {
    // A body that is not JSON parses to a discarded value instead of throwing; its call is
    // recorded under the action "".
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string action =
        body.is_object() && body.contains("action") && body["action"].is_string() ? body["action"].get<std::string>() : "";
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(action, body);
    auto script = scripts_.find(action);
    if (script == scripts_.end() || script->second.empty()) return default_;
    size_t& used = used_[action];
    // With two replies, successive calls use the indexes 0, 1, 1, 1.
    const Reply& reply = script->second[std::min(used, script->second.size() - 1)];
    ++used;
    return reply;
}

void FakeGameLoop::script(const std::string& action, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[action] = std::move(replies);
    used_[action] = 0;
}

void FakeGameLoop::setDefault(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(reply);
}

std::vector<nlohmann::json> FakeGameLoop::received(const std::string& action) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [name, body] : calls_)
        if (name == action) out.push_back(body);
    return out;
}

std::vector<std::string> FakeGameLoop::actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& call : calls_) out.push_back(call.first);
    return out;
}

void FakeGameLoop::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

} // namespace fakes
