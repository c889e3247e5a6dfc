// The settings files' load -> save -> load round trip on arbitrary file contents: the player's
// launcher_settings.json, gamepad.json and the client's client_settings.json. What was loaded,
// saved and loaded again must be what was loaded the first time (but for a gamepad weapon slot on
// an action's button, which the load gives up). Run with -close_fd_mask=2:
// every broken or wrong-typed key logs a line.
#include "app/config.h"
#include "app/gamepad_bindings.h"
#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "vrl-settings-fuzz-";

// Folders of earlier runs whose process is gone: libFuzzer ends on a finding, a timeout or an
// interrupt with _Exit, which skips every exit handler.
void removeOrphans(const fs::path& parent) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(parent, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
}

// A private folder on a memory file system when there is one: every run writes and syncs files.
// Named after the process, so a later run can tell it was left behind. The path is never
// destroyed: the exit handler below runs after the destructors of function-local objects made later.
const fs::path& folder() {
    static const fs::path* dir = [] {
        const fs::path parent = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        removeOrphans(parent);
        auto* path = new fs::path(parent / (kPrefix + std::to_string(::getpid())));
        std::error_code ec;
        fs::remove_all(*path, ec);
        if (!fs::create_directory(*path, ec)) std::abort();
        fs::permissions(*path, fs::perms::owner_all, ec);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folder(), ignored);
        });
        return path;
    }();
    return *dir;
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
    int expected[kAllButtons];
    for (int i = 0; i < kAllButtons; ++i) expected[i] = buttonsOf(i);
    // The load's refill may give an action back its default while a weapon slot holds that button;
    // the next load gives such a slot up, as it does any weapon slot on an action's button.
    for (int i = gamepad::kActionCount; i < gamepad::kActionCount + gamepad::kWeaponSlots; ++i)
        for (int a = 0; a < gamepad::kActionCount; ++a)
            if (expected[i] >= 0 && expected[a] == expected[i]) expected[i] = -1;
    gamepad::saveBindings();
    gamepad::resetBindings();
    gamepad::loadBindings(pad.string());
    for (int i = 0; i < kAllButtons; ++i)
        if (buttonsOf(i) != expected[i]) std::abort();

    const fs::path client = folder() / "client_settings.json";
    if (!platform::writeFileAtomic(client, text)) std::abort();
    (void)loadConfig(client.string());
    return 0;
}
