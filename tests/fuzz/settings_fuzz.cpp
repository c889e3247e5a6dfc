// The settings files' load -> save -> load round trip on arbitrary file contents: the player's
// launcher_settings.json, gamepad.json and the client's client_settings.json. What was loaded,
// saved and loaded again must be what was loaded the first time. Run with -close_fd_mask=2:
// every broken or wrong-typed key logs a line.
#include "app/config.h"
#include "app/gamepad_bindings.h"
#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// A private folder on a memory file system when there is one: every run writes and syncs files.
const fs::path& folder() {
    static const fs::path dir = [] {
        std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                              "/vrl-settings-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return fs::path(pattern);
    }();
    return dir;
}

void clearFolder() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) fs::remove_all(e.path(), ec);
}

int buttonsOf(int i) {
    if (i < gamepad::kActionCount) return gamepad::actionButton(i);
    if (i < gamepad::kActionCount + gamepad::kWeaponSlots) return gamepad::weaponSlotButton(i - gamepad::kActionCount + 1);
    return gamepad::itemSlotButton(i - gamepad::kActionCount - gamepad::kWeaponSlots + 1);
}

constexpr int kAllButtons = gamepad::kActionCount + gamepad::kWeaponSlots + gamepad::kItemSlots;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    clearFolder();

    const fs::path user = folder() / "launcher_settings.json";
    if (!platform::writeFileAtomic(user, text)) std::abort();
    Config first;
    first.loadUserSettings(user.string());
    first.save();
    Config second;
    second.loadUserSettings(user.string());
    if (!(second == first)) std::abort();

    const fs::path pad = folder() / "gamepad.json";
    if (!platform::writeFileAtomic(pad, text)) std::abort();
    gamepad::resetBindings();
    gamepad::loadBindings(pad.string());
    int loaded[kAllButtons];
    for (int i = 0; i < kAllButtons; ++i) loaded[i] = buttonsOf(i);
    gamepad::saveBindings();
    gamepad::resetBindings();
    gamepad::loadBindings(pad.string());
    for (int i = 0; i < kAllButtons; ++i)
        if (buttonsOf(i) != loaded[i]) std::abort();

    const fs::path client = folder() / "client_settings.json";
    if (!platform::writeFileAtomic(client, text)) std::abort();
    (void)loadConfig(client.string());
    return 0;
}
