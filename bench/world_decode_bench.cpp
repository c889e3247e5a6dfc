// Decoding the arena server's world events into ArenaWorld against nlohmann's raw parse of the
// same messages. The socket parses on its network thread; the decode runs on the main thread in
// the frame, so it should cost no more than twice the parse (goal: at least half the parse rate).
#include "arena/world/arena_world.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one fixed mix of server messages and measures how many per second can be parsed, decoded,
// or both. The messages are kept twice, as text and as parsed values in the same order, so the
// parse and decode benchmarks work through the same list and their rates can be compared. The mix
// must be recorded before the benchmarks run, since they only read those two lists. A reporter
// picks the median rates out of the results, and the closing line sets decode against parse.
constexpr int64_t kOwnId = 1;
constexpr int kPlayers = 20;
constexpr int kEnemies = 100;
constexpr int kCrates = 40;

std::vector<std::string> g_texts;
std::vector<Json> g_values;

// A recorded-like mix: a sync, then per server tick a states_batch and an enemy_state, with a
// chat line now and then.
void record() {
    // The fixed seed repeats the same positions on every run, so results from two runs stay
    // comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-60, 60);
    auto player = [&](int i) {
        return Json{{"id", 100 + i}, {"name", "Spieler" + std::to_string(i)}, {"char", "gladiator_m"},
                    {"x", pos(rng)}, {"z", pos(rng)}, {"ry", 1.2}, {"isMoving", true}, {"anim", "run"},
                    {"hp", 80 + i}, {"max", 120}, {"level", 12}, {"clan_id", i % 3}, {"weapon_name", "Gladius"},
                    {"special_weapon", "assets/models/gladius.glb"}};
    };
    // With full set, the enemy also carries its type, name, model and other descriptive fields;
    // the per-tick updates leave these out, so only the sync pays for decoding them.
    auto enemy = [&](int i, bool full) {
        Json e = {{"id", 1 + i}, {"x", pos(rng)}, {"z", pos(rng)}, {"ry", 0.5}, {"hp", 40}, {"anim", "walk"}};
        if (full) {
            e["type"] = "wolf";
            e["name"] = "Wolf";
            e["max"] = 40;
            e["model_path"] = "assets/models/wolf.glb";
            e["scale"] = "1.2";
            e["enemy_level"] = 3;
        }
        return e;
    };
    Json sync = {{"t", "object_sync"}, {"enemies", Json::array()}, {"crates", Json::array()},
                 {"expected_total_enemies", kEnemies}, {"expected_total_crates", kCrates}};
    for (int i = 0; i < kEnemies; ++i) sync["enemies"].push_back(enemy(i, true));
    for (int i = 0; i < kCrates; ++i)
        sync["crates"].push_back({{"id", 500 + i}, {"x", pos(rng)}, {"z", pos(rng)}, {"hp", 3}, {"max", 3}});
    std::vector<Json> mix = {sync};
    // 60 ticks give 120 messages, the chat at ticks 0, 6, ... 54 adds 10 and the sync 1: 131 in
    // all.
    for (int tick = 0; tick < 60; ++tick) {
        Json batch = {{"t", "states_batch"}, {"list", Json::array()}};
        for (int i = 0; i < kPlayers; ++i) batch["list"].push_back(player(i));
        mix.push_back(batch);
        Json enemies = {{"t", "enemy_state"}, {"list", Json::array()}};
        for (int i = 0; i < kEnemies; ++i) enemies["list"].push_back(enemy(i, false));
        mix.push_back(enemies);
        if (tick % 6 == 0)
            mix.push_back({{"t", "chat"}, {"msg_id", "m" + std::to_string(tick)}, {"name", "Spieler3"},
                           {"text", "Auf in die Arena!"}, {"id", 103}, {"scope", "world"}, {"lang", "de"}});
    }
    for (const Json& m : mix) g_texts.push_back(m.dump());
    // Parsing the dumped text again, instead of keeping the built values, gives the decoder the
    // number types that the parser produces.
    for (const std::string& t : g_texts) g_values.push_back(Json::parse(t));
}

void BM_RawParse(benchmark::State& state) {
    // Each parsed value is also destroyed here, so the rate includes freeing it.
    for (auto _ : state)
        for (const std::string& t : g_texts) benchmark::DoNotOptimize(Json::parse(t));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_texts.size()));
}

void BM_Decode(benchmark::State& state) {
    // The world outlives the iterations: the first pass fills it, and later passes apply the same
    // sync and updates to a world that already holds them.
    ArenaWorld world;
    for (auto _ : state) {
        for (const Json& m : g_values) world.handleEvent(m, kOwnId);
        world.gameEvents.clear(); // the dispatcher empties it every frame
        benchmark::DoNotOptimize(world.players.size());
    }
    // Counting messages, not passes, makes items_per_second a message rate: 10 iterations over 131
    // messages count as 1310.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_values.size()));
}

// The whole receive path of one message on one thread, for reference.
void BM_ParseAndDecode(benchmark::State& state) {
    ArenaWorld world;
    for (auto _ : state) {
        for (const std::string& t : g_texts) world.handleEvent(Json::parse(t), kOwnId);
        world.gameEvents.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_texts.size()));
}

BENCHMARK(BM_RawParse)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Decode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseAndDecode)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median message rate while still printing the usual console table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median") {
                auto it = run.counters.find("items_per_second");
                // function_name is the bare name without the repetitions suffix, so main can look
                // up "BM_Decode" directly.
                if (it != run.counters.end()) rates[run.run_name.function_name] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv) {
    record();
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that did not run, for example because of a filter on the command line, yields 0
    // here, and the summary is then skipped.
    const double parse = reporter.rates["BM_RawParse"];
    const double decode = reporter.rates["BM_Decode"];
    if (parse > 0 && decode > 0)
        std::printf("world events (%zu messages: states_batch of %d players, enemy_state of %d enemies, object_sync, "
                    "chat): decode %.0f messages/s, raw parse %.0f messages/s, decode at %.0f %% of the parse rate "
                    "(goal >= 50 %%)\n",
                    g_texts.size(), kPlayers, kEnemies, decode, parse, 100.0 * decode / parse);
    return 0;
}
