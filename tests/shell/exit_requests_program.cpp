// The client with a player's last actions still on their way when its window closes: once its
// start-up work is done it sends a purchase (its reply dropped, as a closing screen drops it),
// keeps every worker busy until the exit begins, and queues a payout behind them. The exit test
// runs it against its fake back end and closes it. Takes the client's own switches.
#include "app/http.h"
#include "app/tasks.h"
#include "shell/app.h"

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
    return clientMain(argc, argv, [](App& app) {
        app.afterDraw = [sent = false, frames = 0](App& a) mutable {
            // The fonts' second build (the frames wait for nothing else) is done before the
            // workers are taken.
            if (sent || ++frames < 3 || tasks::pending() > 0) return;
            sent = true;
            Http::postJsonAsync(a.config.api_base + "buy.php", R"({"item":7})");
            for (int i = 0; i < 64; ++i)
                tasks::post([] {
                    while (!Http::aborting()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                });
            Http::postFormAsync(a.config.api_base + "payout.php", {{"gold", "120"}});
        };
    });
}
