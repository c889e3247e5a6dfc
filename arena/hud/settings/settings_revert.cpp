/*
 * Copies the window's editable settings from the snapshot back into the live config, and works out
 * whether the SP choice differs between the two. Cancel uses the first and Save the second, both
 * with the copy taken at opening.
 */
#include "arena/hud/settings/settings_revert.h"

namespace settings {

// The list is kept by hand: a setting that becomes editable in a tab must be added here, or Cancel
// leaves its edited value in place. This only copies data, so the caller has to reapply effects
// such as the language.
void restoreEditableFields(Config& c, const Config& s) {
    c.graphics = s.graphics;
    c.dlss = s.dlss;
    c.raytracing = s.raytracing;
    c.show_fps = s.show_fps;
    c.performance_mode = s.performance_mode;
    c.hud_ping = s.hud_ping;
    c.hud_frametime = s.hud_frametime;
    c.hud_cpu = s.hud_cpu;
    c.hud_ram = s.hud_ram;
    c.hud_gpu = s.hud_gpu;
    c.hud_gpu_temp = s.hud_gpu_temp;
    c.hud_vram = s.hud_vram;
    c.ultra_wide = s.ultra_wide;
    c.dust_permanent = s.dust_permanent;
    c.object_visibility = s.object_visibility;
    c.hide_weather = s.hide_weather;
    c.hide_upper_wall = s.hide_upper_wall;
    c.hide_outgoing_damage = s.hide_outgoing_damage;
    c.hide_incoming_damage = s.hide_incoming_damage;
    c.hide_blood = s.hide_blood;
    c.low_health_desat = s.low_health_desat;
    c.hp_bar_pct = s.hp_bar_pct;
    c.durability_bar = s.durability_bar;
    c.hide_titles = s.hide_titles;
    c.hide_logo = s.hide_logo;
    c.chat_font_px = s.chat_font_px;
    c.chat_window_pct = s.chat_window_pct;
    c.minimap_pct = s.minimap_pct;
    c.key_minimap = s.key_minimap;
    c.key_arena_list = s.key_arena_list;
    c.key_clan_voice = s.key_clan_voice;
    c.key_record = s.key_record;
    c.key_forward = s.key_forward;
    c.key_back = s.key_back;
    c.key_left = s.key_left;
    c.key_right = s.key_right;
    c.key_attack = s.key_attack;
    c.key_skill = s.key_skill;
    c.key_bar = s.key_bar;
    c.key_chat = s.key_chat;
    c.key_vendor = s.key_vendor;
    c.key_num = s.key_num;
    c.language = s.language;
    c.clan_voice = s.clan_voice;
    c.clan_voice_volume = s.clan_voice_volume;
    c.clan_voice_mic = s.clan_voice_mic;
    c.clan_voice_out = s.clan_voice_out;
    c.sp_rewards_disabled = s.sp_rewards_disabled;
    c.floor_brightness = s.floor_brightness;
}

std::optional<bool> spRewardsChange(const Config& live, const Config& snapshot) {
    // An empty result means no change, which is not the same as a contained false. Going from true
    // to false returns false and must still be posted, so callers test the optional before reading
    // its value.
    if (live.sp_rewards_disabled == snapshot.sp_rewards_disabled) return std::nullopt;
    return live.sp_rewards_disabled;
}

} // namespace settings
