#pragma once
// The arena (screen state 3). One plain object whose methods span the session with the arena
// server, the world, play and the HUD; each group lives in a file of its own:
//   arena_screen.cpp    construction, destruction, the frame and the minimised tick
//   session_tick.cpp    connection, join gate, token refresh, reconnects, the drain
//   session_messages.cpp "join", "state", clan sync, chat language, clan voice
//   request_pump.cpp    the screen's side of the request queue
//   event_dispatch.cpp  the game events the world queues
//   level_flow.cpp      fetching, refusing and applying the level
//   screen_bookkeeping.cpp  small state the session, HUD and play share (death lock, drops)
//   arena/world/render/ the world render: frame, passes, sprites, effects, birds, weather
// and, in arena/world/ (screen_*.cpp, built with this library):
//   screen_models.cpp   model sets, weapon and crate models
//   screen_weapon_attach.cpp  where weapons sit in the hand
//   screen_spawn.cpp    where the player enters
//   screen_hit_shape.cpp      where enemies are struck
// and in arena/play/: the frame, input and movement, camera, walkability, holes, safe zone,
// companions, pickups and combat texts
#include "app/config.h"
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "app/seen_ids.h"
#include "arena/play/walk_masks.h"
#include "arena/session/arena_records.h"
#include "arena/session/arena_socket.h"
#include "arena/session/request_queue.h"
#include "arena/world/arena_world.h"
#include "arena/world/decor_grid.h"
#include "arena/world/level_data.h"
#include "arena/world/model_sets.h"
#include "arena/world/walk_block_overlay.h"
#include "arena/world/effect_records.h"
#include "arena/world/weapon_attach.h"
#include "arena/world/weapon_models.h"
#include "gfx/draw_budget.h"
#include "gfx/scene.h"

#include <glm/glm.hpp>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AppContext;
struct CombatRect;
struct HitReport;
struct ImDrawList;
struct ImVec2;

using PendingReply = std::optional<std::future<HttpResponse>>;

// The window the arena's 3D scene is drawn in, behind every other window.
inline constexpr const char* kSceneWindow = "##arena-scene";

class ArenaScreen {
public:
    explicit ArenaScreen(AppContext& app);
    ~ArenaScreen();
    ArenaScreen(const ArenaScreen&) = delete;
    ArenaScreen& operator=(const ArenaScreen&) = delete;

    // Frame (arena/play/frame.cpp) and minimised tick (arena_screen.cpp).
    void draw(float dt);
    void tickWhileMinimized();
    bool settingsActive() const;
    double now() const;

    // Session tick (session_tick.cpp).
    void handleSocket();
    bool campDataReady();
    void readClanTitleReply();
    void requestFreshJoinToken();
    void onJoinDenied(const std::string& reason);
    void restoreServerHp();
    void hpForJoin(double& hpOut, double& maxOut) const;
    void handleSessionMessage(const Json& message, const std::string& t);

    // Messages and clan voice (session_messages.cpp).
    Json joinMessage() const;
    void sendJoin();
    void sendState(bool moving, bool force);
    void sendClanIdSync(int64_t clanId);
    void sendChatLanguage();
    std::string chatLanguage() const;
    void updateClanVoice();
    bool pushToTalkPressed(bool voiceActive);
    std::string ownDisplayLabel() const;

    // Request queue (request_pump.cpp).
    void enqueueRequest(const std::string& path, const Json& body, ReplyCallback callback, double delaySeconds);
    void postRequest(const std::string& path, const Json& body, ReplyCallback callback);
    // A call a server's event starts (a credit, a claim, their retries): held to the request
    // queue's bounds. False when the queue refused it; its callback then never runs.
    bool enqueueEventRequest(const std::string& path, const Json& body, ReplyCallback callback, double delaySeconds);
    void pumpRequests();
    void fetchHud();

    // Game events (event_dispatch.cpp).
    void processEventQueue();
    void dispatchEvent(const Json& event);
    void runDeferredCalls();
    void pollPasswordCheck();
    void runHoleTimer();

    // Level (level_flow.cpp).
    void loadLevel();
    void requestLevel();
    // Reads a level text handed over by the loading screen, on a worker like a fetched one.
    void readLevelText(std::string text);
    void applyLevelReply(LevelReply reply);

    // Model sets, weapon and crate models (arena/world/screen_models.cpp).
    ModelSet& modelSetFor(const std::string& modelPath);
    ModelSet& resolveGladiatorModels(const std::string& characterKey, int tier);
    std::string gladiatorTierKey() const;
    std::string weaponModelFor(int enemyId, const ArenaEnemyDef* def, const std::string& modelPath,
                               const std::string& name) const;
    std::string resolveWeaponModel(const std::string& weaponName) const;
    std::string attachModelKey(const std::string& modelPath) const;
    CrateModel crateModelFor(int crateId) const;
    const ArenaEnemyDef* enemyDefFor(int enemyId) const;

    // Weapon attachment (arena/world/screen_weapon_attach.cpp).
    AttachTransform resolveWeaponAttach(const std::string& modelPath, const std::string& weaponName,
                                        const ArenaEnemyDef* enemyDef);
    void loadWeaponAttach();
    bool findWeaponAttach(const std::string& characterKey, const std::string& weaponName, AttachTransform& t) const;

    // Spawn placement (arena/world/screen_spawn.cpp).
    void placeSpawn();
    void randomEdgeSpawn();

    // Enemy hit shapes (arena/world/screen_hit_shape.cpp).
    void enemyHitShape(int enemyId, const ArenaEnemy& enemy, float& centreX, float& centreZ, float& reach);
    bool enemyOutOfReach(int enemyId, const ArenaEnemy& enemy);

    // Clan relations (clan_relations.cpp).
    void fetchClanRelations();
    void parseClanRelations(const Json& reply);
    int clanRelationOf(int64_t clanId) const;

    // Kill, PvP, crate and coin credits (credits.cpp).
    void onKillCredit(const Json& event);
    void onPvpKill(const Json& event);
    void onCrateCredit(const Json& event);
    void onCoinPickupCredit(const Json& event);

    // Loot claims (loot_claims.cpp).
    // The play code's pickups call these with the position as three floats; attempt and retry
    // count from 0.
    void fetchCoinLoot(int32_t dbId, const std::string& coinType, const std::string& eventToken, const std::string& eventUid,
                       const std::string& pickupSeq, float x, float y, float z, double attempt, int32_t crateDropGen);
    void fetchCoinLootLater(int32_t dbId, const std::string& coinType, const std::string& eventToken,
                            const std::string& eventUid, const std::string& pickupSeq, std::array<float, 3> at,
                            int32_t attempt, double delay, int32_t crateDropGen);
    void fetchGoldBombLoot(const std::string& bombId, int32_t index, float x, float y, float z, double retry);
    void fetchGoldRainLoot(const std::string& dropId, float x, float y, float z);
    void removeGoldBombLoot(const SeenId& key, const std::string& bombId, int32_t index);

    // Applying credit and loot replies: rewards, item drops and coins shown where they fell
    // (screen_rewards.cpp).
    void applyKillReward(const Json& reply, std::array<float, 3> at);
    void showItemDrops(const Json& drops, std::array<float, 3> at);
    void applyCoinLoot(const Json& reply, const std::string& coinType, std::array<float, 3> at);

    // HUD notices and SP polls (hud_polls.cpp).
    void pollArenaNotices();
    void pollLostSp();

    // Leaving, death and the session finish (leave_flow.cpp).
    void requestLeave();
    void beginDeathBook();
    void updateDeathState();
    void finishLeave();
    double deathDelay(const std::string& character, int32_t trainingTier);
    void sendProtectionStep();
    void returnToHub();

    // Arena entry, list, joining and switching (arena_entry.cpp).
    void markEntered();
    void loadArenaList();
    void refreshArenaCounts();
    void joinListedArena(const ArenaListEntry& entry, const std::string& password);
    void softSwitchArena(int32_t arenaId);

    // Belt item replies (belt_replies.cpp).
    void onBeltUseReply(const BeltItem& item, int32_t slot, const Json& reply);
    void onBeltAimReply(const BeltAim& aim, const Json& reply);
    void releaseBelt();

    // Alloy, vendor and pig replies, the alloy hit batch and the skill timers (alloy_vendor.cpp).
    void onAlloyReply(const std::string& alloyType, bool autoRefresh, int32_t weaponSlot, const Json& reply,
                      const HttpResponse& response);
    void onVendorReply(const std::string& offerId, const Json& reply, const HttpResponse& response);
    void onPigRewardReply(std::array<float, 3> at, const std::string& text, const std::string& image, int32_t amount,
                          const Json& reply, const HttpResponse& response);
    void postAlloyHits();
    void updateSkillTimers(float dt);
    bool windowFocused() const;

    // Play, HUD and effect calls the session makes (arena/play, arena/hud, arena/world/render,
    // screen_bookkeeping.cpp).
    void endTransformation(bool socketOpen);
    void trySkill();
    void applyBeltUpdate(int32_t slot, const Json& reply);
    void useBeltItem(int32_t slot);
    void aimBeltItem(const std::string& kind, const BeltItem& item, int32_t slot, float range, float x, float z, bool autoTarget);
    void summonCompanion(bool lion, double seconds);
    void syncAlloyHits();
    void sendWeaponVisual();
    void loadBlockList();
    void applyHudState(const Json& reply);
    bool deathLocked() const;
    void applyStatusEffect(int kind, int32_t enemyId, int64_t victim, float x, float z, double duration, float range,
                           const std::string& source);
    void addTimedEffect(int32_t enemyId, int64_t victim, float x, float z, double duration, const std::string& source);
    void pickUpSkill(const std::string& name, double duration, const std::string& roll);
    void emitTransformSmoke(float x, float z);
    void spawnSpears(float x, float z, float dirX, float dirZ, float range, int count, int kind, bool lance, bool local,
                     const std::string& volleyId, const std::string& model);
    void noteHealEffect(float x, float z);
    void spawnFlameZone(float x, float z, int64_t ownerId);
    void emitObjectChips(float x, float z, float scale, float y, int objectClass, double amount);
    void emitBlood(float x, float y, float z);
    void emitBloodPool(float x, float z, bool large);
    void spawnGoldBomb(const std::string& bombId, int count, float x, float z, bool announce = false);
    void addGoldRainDrop(const std::string& dropId, float x, float z, double amount);
    void removeGoldRainDrop(const std::string& dropId);
    void resetProtection();
    void setWalkBlockOverlay(const std::string& url);
    void applyCrateEffects(const Json& message);
    void applyPotionRanges(const Json& document);
    void applySlowState(const Json& message);
    void applyPigRefill();
    void onSkillUseReply(const Json& reply, const HttpResponse& response, int uses, const std::string& requestId);
    std::vector<uint32_t> birdCoversNear(float x, float z, float radius);
    bool decorNear(float x, float z, float radius, float& outX, float& outZ);
    bool birdSwarm(float x, float z, bool announce);
    void loadSlotAlloy(int32_t slot);
    void storeSlotAlloy(int32_t slot);
    void recordAlloyHit(bool enemy, int64_t enemyId);
    void postAlloyState();
    void applySkillRoll(int uses, double cooldown);
    void applyPigSkillReward(const Json& reply, std::array<float, 3> at);
    void applyHalloweenCandy(const Json& reply, std::array<float, 3> at);
    float nextRandom();
    std::string playerNameById(int64_t id) const;

    // Play (arena/play): the frame, input and movement, camera, walkability, holes, safe zone and
    // switch cooldown, companions, pickups, combat texts.
    void reportPosition();
    void playWeatherMusic();
    bool anyWindowOpen() const;
    void updateLocalPlayer(float dt);
    bool boundKeyPressed(int key);
    bool slotKeyPressed(int key, int latch);
    bool padSlotButtonUsable(int button, bool itemMode) const;
    bool padActionShadowed(int action) const;
    bool pickFloorPoint(float px, float py, float& x, float& y, float& z) const;
    void computeAimPoint(float& aimX, float& aimZ, float& dirX, float& dirZ, float& distance) const;
    float moveSpeedFactor() const;
    bool positionBlocked(float x, float z);
    void requestHoleByClick(float x, float z);
    void updateCamera(float dt, float width, float height);
    bool obstacleAt(float x, float z);
    bool capsuleObstacleAt(float x, float z);
    bool walkGridBlocked(float x, float z) const;
    bool decorBlocksPoint(ArenaDecor& entry, float x, float z);
    // The walk-mask picture of a blocking picture's decor kind: -1 none, -2 not known yet
    // (downloading).
    int32_t walkPictureOf(uint32_t kind);
    // The width / height an upright picture of the kind is drawn with.
    float drawnAspect(const DecorKindState& state, const WalkMask* made) const;
    // Once a frame: has the decodes that draw the level's blocking pictures made ahead of the walk
    // tests, drawn or not, nearest to the gladiator first; they tell the pictures' masks.
    void prepareWalkMasks();
    void queueWalkMasks();
    float crateObstacleRadius(int32_t crateId);
    void buildObstacles();
    // Builds the decor's grid when the list changed and learns of a slice of models that settled.
    void refreshDecorGrid();
    // The capsule of decor entry i, built once its model is ready: 1 blocks, 0 not yet, 2 never.
    uint8_t decorCapsule(size_t i);
    // The model of a decor kind, asked for once.
    const std::shared_ptr<gfx::Model>& decorKindModel(uint32_t kind);
    // The decor entries a frame draws, in list order: every distinct one, or for a list beyond
    // what a frame draws, those of the cells in view nearest the camera's target first.
    const std::vector<uint32_t>& decorDrawOrder(const glm::mat4& projView);
    void resolveOverlaps(bool moved);
    // The hole the point lies on, or null (the distinct holes of the decor, in list order).
    const ArenaDecor* decorHoleAt(float x, float z);
    void startHoleTimer();
    void travelThroughHole();
    void recordHoleExit();
    bool placeAtSpawn();
    bool wearsHalloweenHelm() const;
    bool inSafeZone(float x, float z) const;
    void updateSafeZone();
    void noteCombat();
    void refreshSwitchCooldown();
    void noteSpAtDeath();
    double markSwing();
    double markHostileAct();
    bool isTransformed() const;
    int64_t transformSecondsLeft() const;
    bool transformSettled() const;
    bool isPlayerTransformed(int64_t userId) const;
    void updateCompanion(CompanionState& companion, float side, double t, float dt, int64_t ownId, bool mayAct);
    void updatePickups(float dt);
    void showDamageNumber(const std::string& key, int64_t amount, bool crit, bool incoming);
    void addCombatText(float x, float y, float z, const std::string& text, uint32_t color, float size,
                       const std::string& image = {}, bool sp = false);
    void playHitSound(float x, float z);

    // Calls of the frame and the local player update into skills (screen_bookkeeping.cpp).
    bool activeSkillHas(const std::string& part) const;
    float agilityAnimFactor() const; // 1.25 while the agility ability is the active one
    void sendSkillTaken(SkillSpawn& spawn);

    // Combat (arena/play): strikes and hit reports (melee.cpp), wear (wear.cpp), projectiles and
    // flames (projectiles.cpp), weapons and switching (weapons.cpp), the attack start and throws
    // (attack.cpp).
    void performAttack();
    void meleeHitPlayer(int64_t playerId);
    void meleeHitEnemy(int32_t enemyId, int32_t crateId);
    void hitWorldObjects(bool struckLiving);
    bool safeZoneProtected(const RemotePlayer& player) const;
    bool isClanMate(int64_t userId) const;
    void aggroEnemy(ArenaEnemy& enemy);
    void dropSafeStatus();
    CombatRect combatRect() const;
    HitReport hitReport() const;
    int64_t rollDamage(bool& crit, bool critsDisabled);
    double skillAttackFactor() const;
    void countWeaponWear();
    bool weaponWornOut();
    void postWeaponDecay(int switchTo);
    void noteArmorWear();
    void updateFlames(float dt);
    bool spearHitsAt(Projectile& projectile, float x, float z);
    void clearThrownHit();
    void applyFlameHits();
    void playQueuedSound(int32_t& count, const std::string& asset);
    void loadCombatStats();
    void switchWeapon(int32_t slot);
    void requestWeaponSwitch(int32_t slot);
    void pollWeaponSwitch();
    const Json* findWeaponItem(int64_t inventoryId, const std::string& name) const;
    bool hasSpearEquipped() const;
    bool ownSpearInFlight() const;
    void writeWeaponVisual(Json& message) const;
    void triggerAttack();
    void startAttack(bool strike, bool spear);
    void launchSpear();
    void onSpearStockReply(const SpearLaunch& launch, const Json& reply);
    void onTripleChargeReply(const Json& reply);
    void deactivateTriple();

    // World render (arena/world/render/): the frame and its passes.
    void drawWorld(ImDrawList* drawList, ImVec2 display);
    gfx::FrameState worldFrameState() const;
    void drawFloor();
    // Places the decor in the frame's budget; drawChosenDecor draws what the frame chose of it.
    void drawDecor(float dt);
    void drawChosenDecor();
    void drawPickups(float dt);
    void drawEffects(float dt);
    void drawWeather(float dt);
    // Shared sprites and markers (world_sprites.cpp).
    void drawSprite(const std::string& name, const glm::vec3& p, float w, float h, const glm::vec4& tint);
    void drawFacingArrow(float a, float b, float c, const glm::vec4& tint);
    void drawRelationRing(float x, float z, float yaw, int64_t clanId);
    void drawBrandBottle(const glm::vec3& p);
    void drawNetPanel(float theta, float a, float b, float c, float d, float e, float t, float x, float z,
                      const std::string& texture);
    bool drawProjectileModel(const std::shared_ptr<gfx::Model>& model, float length, const Projectile& p, float x, float z);
    bool drawLanceModel(const std::shared_ptr<gfx::Model>& model, const Projectile& p, float x, float z);
    void drawBlindOverlay(ImDrawList* drawList, ImVec2 display);
    void emitScreenBlood();
    bool enemyBlinded(int32_t enemyId) const;
    bool playerBlinded(int64_t playerId) const;
    glm::vec3 cameraRight() const;
    glm::vec3 cameraUp() const;
    void drawActors(float dt);
    // What this frame draws of the decor, the remote players, enemies and crates (each with all
    // that follows it) and the pickups: all of them while they fit the frame's one budget, else
    // what is in view, nearest the gladiator first, keeping what the last frame drew.
    void chooseCrowd();
    bool crowdDrawn(std::vector<int64_t> const& chosen, int64_t id) const;
    void drawEnemies(float dt, float shadow);
    void drawRemotePlayers(float dt, float shadow);
    void drawLocalPlayer(float dt, float shadow);
    void drawOwnWeapon(const std::shared_ptr<gfx::Model>& drawn, const std::vector<gfx::AnimLayer>& layers, const glm::mat4& M);
    // Characters and what they carry (character_draw.cpp, equipment_visuals.cpp).
    std::shared_ptr<gfx::Model> drawCharacter(const ModelSet& set, AnimState& state, const std::string& animName, float dt,
                                              const glm::mat4& model, const glm::vec4& tint,
                                              std::vector<gfx::AnimLayer>* layersOut, bool inPlace, const glm::vec3& emissive);
    gfx::Model* clipForAnim(const ModelSet& set, const std::shared_ptr<gfx::Model>& drawn, const std::string& name);
    float clipTimeFor(const ModelSet& set, const std::shared_ptr<gfx::Model>& drawn, const std::string& name, float t);
    void drawRemoteCompanion(const RemotePlayer& owner, bool active, double activeUntil, bool isLion, float dt,
                             float shadowStrength);
    void drawLocalCompanion(CompanionState& companion, const std::string& name, float dt, float shadowStrength);
    void drawWeapon(const std::shared_ptr<gfx::Model>& character, const std::vector<gfx::AnimLayer>& pose,
                    const glm::mat4& modelMatrix, const std::string& weaponModelPath, float x, float y, float z, float rx,
                    float ry, float rz, float scale, const std::string& bone, const std::string& alloyType,
                    const std::string& weaponName, bool legacyAdjust, int64_t effectKey, bool attacking);
    void drawEquipmentGlow(int64_t key, int kind, const glm::vec3& base, const glm::vec3& tip, float size);
    void drawSwipeTrail(int64_t key, const glm::vec3& base, const glm::vec3& tip, const glm::vec3& colour, bool attacking);
    void sweepActorState();
    void drawEyeAura(const glm::vec3& point, const glm::vec3& colour, float strength, float size);
    void drawHelmet(const std::shared_ptr<gfx::Model>& character, const std::vector<gfx::AnimLayer>& pose,
                    const glm::mat4& modelMatrix);
    bool burningHandModel(const std::shared_ptr<gfx::Model>& character, const std::vector<gfx::AnimLayer>& pose,
                          const glm::mat4& modelMatrix, glm::vec3& out);
    // The node a weapon (0), helmet (1) or burning hand (2) hangs on, cached per model and key.
    int attachNode(gfx::Model& character, const std::string& suffix, int which, const std::string& bone);
    void drawParticles(float dt);
    void drawMarks(double now, int64_t ownId);
    // Emitters of the effect records (effect_emitters.cpp).
    void emitHitParticles(float x, float z);
    void emitDebris(float x, float z, float spread, float height, int objectClass, bool light);
    void emitDust(float x, float z);
    // Birds (bird_swarms.cpp) and weather (weather.cpp).
    void birdsNearBushes(float dt);
    void weatherParticle(WeatherParticle& particle);
    // HUD and overlays (arena/hud/): the composer, its panels and windows, and their actions.
    void drawOverlay();
    bool hudButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, int style, bool enabled);
    void drawScreenBlood(ImDrawList* drawList, ImVec2 displaySize);
    void drawHud(ImDrawList* drawList);
    std::string displayLabel(const std::string& name, int64_t clanId, bool isSelf) const;
    void drawTopBar(ImDrawList* drawList, ImVec2 displaySize);
    double ownStatusEffectUntil(int kind) const;
    std::string ownStatusEffectSource(int kind) const;
    double ownSleepUntil() const;
    std::string ownSleepSource() const;
    void drawHudOrb(ImDrawList* drawList, ImVec2 displaySize);
    void drawNamePlate(ImDrawList* drawList, ImVec2 displaySize);
    void drawStatusNotice(ImDrawList* drawList, ImVec2 displaySize);
    void drawChat(ImDrawList* drawList, ImVec2 displaySize);
    void addChatNotice(const std::string& text);
    void submitChatLine(const std::string& line);
    void openUserList();
    void requestClanRoster();
    void requestTeamRoster();
    void pollRoster();
    void drawClanRoster(ImDrawList* drawList, ImVec2 displaySize);
    void drawTeamRoster(ImDrawList* drawList, ImVec2 displaySize);
    void saveBlockList();
    std::string blockListPath() const;
    void blockChatName(const std::string& name);
    void drawUserList(ImDrawList* drawList, ImVec2 displaySize);
    void drawBlockList(ImDrawList* drawList, ImVec2 displaySize);
    void drawArenaList(ImDrawList* drawList, ImVec2 displaySize);
    void cancelArenaPassword();
    void drawVendor(ImDrawList* drawList, ImVec2 displaySize);
    void vendorBuy(const VendorOffer& offer);
    void drawSidePanel();
    void drawMinimapGrid(ImDrawList* drawList, ImVec2 min, ImVec2 max);
    void drawAlloyPanel(ImVec2 displaySize);
    void setDustPermanent(bool on);
    void drawBottomBar(ImDrawList* drawList, ImVec2 displaySize);
    void drawSpStrip(ImDrawList* drawList, ImVec2 min, ImVec2 max);
    void drawCombatTexts(ImDrawList* drawList);
    void drawLevelUp(ImDrawList* drawList, ImVec2 displaySize);
    void drawLeaveSummary(ImDrawList* drawList, ImVec2 displaySize);

    // Play and session calls the HUD makes.
    float skillProgress() const;
    bool skillCoolingDown() const;
    std::string skillIconPath() const;
    void closeLeaveSummary();
    double switchCooldownLeft() const;
    void useAlloy(const std::string& type, bool renewal);
    bool itemOnCooldown(const std::string& name) const;
    bool isTripleThrowItem(const std::string& name) const;
    void spLevelProgress(double& into, double& span, bool& atLast) const;

    // Settings window, key bindings, clan voice panel and events calendar (arena/hud/settings/).
    void openSettings();
    void closeSettings(bool save = false);
    void selectSettingsTab(int32_t tab);
    void drawSettings(ImDrawList* drawList, ImVec2 displaySize);
    int32_t* keyBindingSlot(int32_t slot);
    void captureKeyBinding();
    void drawKeyBindings(ImDrawList* drawList, float& y, float left, float right);
    void keyBindingRow(ImDrawList* drawList, float& y, float left, float right, const char* id, const char* label, int32_t slot);
    void drawClanVoice(ImVec2 displaySize);
    void drawEventCalendar(ImDrawList* drawList, ImVec2 displaySize);
    void openEventCalendar();
    void applyEventsCalendar(const Json& reply);

    // Block 1: batches, glow emitters, the program link, the socket and the world.
    std::vector<Json> pendingAlloyHits;
    double alloyHitFlushAt = 0;
    std::unordered_map<int64_t, SwipeTrail> swipeTrails;
    std::unordered_map<int64_t, GlowEmitter> equipmentGlowEmitters;
    AppContext* app;
    ArenaSocket socket;
    ArenaWorld world;
    gfx::Scene scene;

    // Block 2: level request, camp data and clan relations.
    // The level is read on the worker, so a large one never holds a frame.
    std::optional<std::future<LevelReply>> levelRequest;
    // Parsed and cut on the worker, as every reply is.
    std::optional<std::future<JsonReply>> clanRelationsReply;
    double nextClanRelationsAt = 0;
    // Parsed on the worker, so a wide reply never holds a frame.
    std::optional<std::future<JsonReply>> campReply;
    std::optional<std::future<JsonReply>> campExtraReply;
    double campDataDeadline = 0;
    bool campDataDone = false;
    bool clanTagMissing = false;
    std::unordered_map<int64_t, std::string> clanTags;
    int64_t lastSyncedClanId = 0;
    std::vector<int64_t> warClanIds, allianceClanIds, peaceClanIds, neutralClanIds;
    std::vector<std::pair<int64_t, int64_t>> warPairs, alliancePairs, peacePairs, neutralPairs;
    uint64_t clanRelationsVersion = 0; // moved on by every applied reply
    // Each related clan's relation to the own clan, worked out from the lists above once per reply
    // (or change of the own clan) rather than by a walk over them per player and frame.
    struct ClanRelationIndex {
        int64_t own = 0;
        uint64_t version = 0;
        std::array<std::pair<const void*, size_t>, 8> lists{};
        std::unordered_map<int64_t, int> relation;
    };
    mutable ClanRelationIndex clanRelationIndex;

    // Block 3: level data.
    PendingReply weaponSwitchRequest;
    int32_t weaponSwitchSlot = 0;
    bool levelReady = false;
    std::string levelError;
    int32_t levelRetries = 0;
    double levelRetryAt = 0;
    bool levelSwitchRequested = false;
    std::string floorTexture;
    std::string arenaDisplayName;
    std::string levelLabel;
    std::vector<FireZone> fireZones;
    float mapMinX = -75.0f, mapMaxX = 75.0f, mapMinZ = -75.0f, mapMaxZ = 75.0f;
    float safeZoneLeft = 65.0f, safeZoneRight = 65.0f, safeZoneTop = 65.0f, safeZoneBottom = 65.0f;
    bool mapSafeActive = false;
    double safeZoneProtectSec = 15;
    std::vector<ArenaDecor> decor;
    std::vector<SpawnLine> spawnLines;
    std::unordered_map<int32_t, ArenaEnemyDef> enemyDefs;
    WeaponAttachFile weaponAttach; // doc, loaded flag and the unusable version last seen
    float crateScale = 0.72f;
    float crateRotationYDeg = 45.0f;
    bool halloweenEvent = false, halloweenHelm = false, halloweenHelmAdmin = false, halloweenHelmWorn = true;
    bool halloweenHelmSent = false;
    int32_t halloweenCandy = 0;
    std::string crateModel;
    std::vector<CrateEffect> crateEffects;
    std::vector<CrateEffectBurst> crateEffectPoints;
    std::unordered_map<int32_t, double> crateEffectCooldowns;

    // Block 4: combat stats, weapons and the local player.
    std::string animIdle, animWalk, animAttack, animDead;
    double staticBaseDamage = 0, activeWeaponDamage = 0, critChancePct = 0;
    int32_t activeWeaponSlot = 1;
    int32_t weaponDurability = 100;
    int32_t weaponSlotAux = 0;
    int32_t prevWeaponSlot = 1, prevWeaponDurability = 100;
    double prevWeaponDamage = 0;
    struct WeaponWear {
        int64_t a = 0, b = 0;
        double decay = 0;
        int64_t count = 0;
        double lastAt = 0;
        bool pending = false;
    } weaponWearState;
    double lastAttackAt = -1;
    double weaponWornOutAt = 0;
    std::unordered_map<std::string, DamageNumber> damageNumbers;
    std::vector<ArenaWeapon> weapons;
    double hp = 0, maxHp = 0;
    std::string noticeText;
    double noticeSetAt = 0;
    float playerX = 0, playerZ = 0;
    float playerYaw = 0;
    bool playerPlaced = false;
    float moveTargetX = 0, moveTargetZ = 0;
    std::vector<SmokePuff> smokePuffs;
    double lastDustTime = -1;
    std::vector<float> decorHitTimer;
    std::vector<std::pair<float, float>> grassBend;
    float prevPlayerX = 0, prevPlayerZ = 0;
    bool prevPlayerValid = false;
    double nextRustleAt = 0;
    std::vector<Particle> particles;
    std::vector<HealMark> healMarks;
    bool playerMoving = false;
    bool lastStateMoving = false;
    double lastStateSentAt = 0;
    double lastClientPingAt = 0;

    // Block 5: session state.
    bool joined = false;
    double joinWaitUntil = 0;
    double stateResendAt = 0;
    double stateResendUntil = 0;
    bool enemyStateSeen = false;
    bool spawnPlaced = false;
    double reconnectAt = 0;
    int32_t reconnectCount = 0;
    bool needFreshToken = false;
    bool tokenRequestPending = false;
    bool joinRenewTried = false;
    double connectStartedAt = 0;
    double lastJoinTokenAt = 0;

    // Block 6: own animation and attack state.
    AnimState localAnimState;
    bool attacking = false;
    bool attackFlag2 = false;
    double attackEndAt = 0, attackHitAt = 0, lastHitAt = 0;
    bool attackHitPending = false;
    float attackDirX = 0, attackDirZ = 1.0f;
    struct CombatTimers {
        double itemCooldownAt = 0;
        double whipCooldownAt = 0;
        double protectionEndAt = 0;
        double lastHitTakenAt = 0;
        double lastNetAt = 0;
        double lastCombatAt = 0;
        int32_t counter = 0;
    } combatTimers;

    // Block 7: camera.
    uint32_t cameraMode = 0;
    float cameraDistance = 50.0f, cameraDistanceTarget = 50.0f;
    bool cameraFlag = false;
    std::array<float, 16> viewMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> projMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::pair<float, float> viewRectMin{0, 0}, viewRectMax{0, 0};

    // Block 8: model caches, per-entity draw state and the request queue.
    ModelSetMap gladiatorModelSets, modelSetsByName;
    ModelLoader modelLoader = arenaModel; // seam: tests record the files asked for
    std::unordered_map<int64_t, AnimState> playerAnimStates, remoteLionAnims, remoteBearAnims;
    float flameDamagePct = 9.0f;
    float companionPveDamagePct = 1.0f, companionPvpDamagePct = 1.0f;
    std::unordered_map<int32_t, AnimState> enemyAnimStates;
    RequestQueue requestQueue;
    std::vector<DeferredCall> deferredCalls;

    // Block 9: HUD state from the web back end.
    bool hudLoaded = false;
    bool premium = false;
    int32_t jackpotCoinMul = 1;
    std::map<int32_t, double> spLevels;
    int32_t maxLevel = 0;
    double exitDelaySec = 10;
    double killSilverBonusPct = 0.9;
    double holeOpenSec = 35;
    int32_t alloyHitsMax = 12;
    int32_t dustTin = 0, dustFire = 0, dustPoison = 0;
    int32_t platinEquippedCount = 0;
    bool platinSetActive = false;
    double platinEffectivePct = 0;
    double platinSetBonusPct = 5;
    double platinPiecesSumPct = 0, platinEffectivePctWithoutSet = 0;
    std::vector<Json> platinPieces;
    std::vector<CalendarEvent> eventCalendar;
    bool calendarOpen = false;
    int32_t calendarView = 0;
    int64_t calendarPage = 1;
    bool maintenanceShown = false;
    std::string maintenanceLabel;
    double maintenancePollAt = 0;
    bool maintenancePollBusy = false, eventsPollBusy = false;
    std::string eventBanner;
    double eventsPollAt = 0;
    bool eventBannerShow = false;
    std::vector<BeltItem> belt;
    // Counts the belt changes use replies made, so a HUD reply asked for before one cannot undo it.
    uint64_t beltChanges = 0;
    std::vector<Json> hudWeapons;
    std::vector<VendorOffer> vendorOffers;
    double sp = 0;
    bool spKnown = false;
    double levelUpAt = -100;
    std::unordered_map<int64_t, double> beltUseState;
    bool beltAimActive = false;
    double beltAimInfo = 0;
    int32_t beltAimSlot = 0;
    std::array<bool, 11> slotKeyDown{};
    std::array<bool, 512> keyDown{};
    uint32_t keyCapture = 0;
    bool keyCaptureFlag = false, keyFlag = false;
    int64_t transformedUntilMs = 0;
    int64_t transformStart = 0;

    // Block 10: companions, effects, blood and birds.
    CompanionState lionCompanion, bearCompanion;
    std::vector<TimedEffect> timedEffects;
    std::vector<StatusEffect> statusEffects;
    uint64_t statusEffectsVersion = 0; // moved on by every mark given or extended
    // Who is blinded until when, from statusEffects (see blindIndex).
    struct BlindIndex {
        const StatusEffect* marks = nullptr;
        size_t count = 0;
        uint64_t version = 0;
        std::unordered_map<int32_t, double> enemies;
        std::unordered_map<int64_t, double> players;
    };
    mutable BlindIndex blindIndexCache;
    const BlindIndex& blindIndex() const;
    double blindUntil = 0;
    struct MoveState {
        float confusedTurn = 0;
        double nextTurnAt = 0;
        bool confused = false;
        int32_t steps = 7;
    } moveState;
    std::vector<BloodDrop> bloodDrops;
    std::vector<BloodPool> bloodPools;
    std::unordered_map<int32_t, double> enemyLastHp;
    std::unordered_map<int64_t, double> playerLastHp;
    std::unordered_set<int32_t> bloodEmittedEnemies;
    std::unordered_set<int64_t> bloodEmittedPlayers;
    bool ownDeathBloodShown = false;
    std::vector<ScreenBloodDrop> screenBlood;
    std::unordered_map<int32_t, double> crateLastHp, crateLastHitAt;
    std::unordered_map<int32_t, double> hitFlashUntil;
    uint32_t effectRng = 3;
    bool fireBombArmed = false;
    std::array<bool, 3> aimFlags{};
    float aimPointX = 0, aimPointZ = 0;
    double aimTime = 0;
    std::array<float, 4> throwRanges{25.0f, 17.0f, 17.0f, 12.0f};
    float slowFactor = 1.0f;
    double slowUntil = 0;
    std::vector<Bird> birdSwarms;
    // Effect lists whose cap was reached (logged once each): blood, smoke, flame zones, spears.
    std::array<bool, 4> effectCapLogged{};
    // The camera's right and up vectors of this frame (billboards).
    glm::vec3 frameRight{1, 0, 0}, frameUp{0, 1, 0};
    std::unordered_map<int64_t, double> birdSwarmCells;

    // Block 11: weather, flames, spears and the triple throw.
    std::string weatherEffect;
    int32_t windDir = 1;
    struct WeatherLayers {
        std::vector<WeatherParticle> particles;
        std::vector<RainSplash> splashes;
        std::vector<LightningBolt> bolts;
        std::vector<LightningFire> fires;
    } weatherLayers;
    std::string weatherApplied;
    struct WeatherParams {
        float flash = 0, boltTimer = 0, boltInterval = 5.0f, strikeTimer = 0, strikeInterval = 30.0f;
    } weatherParams;
    std::array<float, 3> flameAim{0, 1.0f, 8.0f};
    struct FlameVisual {
        bool on = false;
        float x = 0, y = 1.65f, z = 0; // the burning hand's point this frame
    } flameVisual;
    bool spearReady = false;
    int32_t attackVariant = 0;
    std::unordered_map<int64_t, double> playerHitFlashUntil;
    double spearCooldownAt = 0, flameHitAt = 0;
    int32_t flameCount = 0;
    std::string flameText;
    std::unordered_map<int64_t, double> flameTargets;
    struct MeleeFlags {
        bool spear = false, volley = false;
        int32_t hits = 0, volleys = 0;
    } meleeFlags;
    std::string flameModel;
    struct TripleThrow {
        bool active = false;
        int32_t armed = 0, beltSlot = 0, a = 0, b = 0, kind = 0;
        bool flag = false;
        float range = 14.0f;
        float rangedRangeBonus = 0;    // metres, 0..4
        float tripleQuadChancePct = 0; // percent, 0..100
        int32_t throwsRemaining = 0;
        float spread = 0;
    } tripleThrow;
    std::vector<Projectile> projectiles;
    std::vector<FlameZone> flameZones;
    struct FlameHitTimes {
        double last = 0, next = 0;
    } flameHitTimes;
    double protectionSec = 25;
    double protectionSec2 = 20;
    double protectionEndsAt = 0;

    // Block 12: skills.
    std::string skillName, skillIcon, skillRoll, skillNameAlt;
    int32_t skillUsesRemaining = 3;
    int32_t skillUsesFloor = 3;
    bool skillUsesConfirmed = false;
    bool skillUsesChanged = false;
    bool skillActive = false;
    bool skillUseAlt = false;
    double skillStartAt = 0;
    bool skillLocked = false;
    double skillActiveLeft = 0, skillCooldownLeft = 0;
    double skillDurationSec = 21;
    double skillCooldownSec = 60;
    double skillVersusAttackMult = 0.85;
    double skillVersusSpeedMult = 1.0;
    struct SkillTimers {
        double pickedUpAt = 0, pickedDuration = 0, pickedLeft = 0;
        bool pickedRunning = false;
    } skillTimers;
    std::string skillRequestId;
    double skillReplyDeadline = 0;
    double skillTimerTick = 0; // window clock of the skill timers' last step
    int32_t skillStatus = 0;
    bool carriedSessionResult = false;
    bool sessionTalliesApplied = false; // the HUD reply's visit tallies were taken
    // The "Ewige Macht" rolls; seeded once from the random device, tests seed their own.
    std::mt19937 skillRollRng{std::random_device{}()};
    bool skillStatusFlag = false;

    // Block 13: combat texts, credit and loot keys, obstacles, walk-block overlay, holes, alloys,
    // leaving and death.
    std::deque<CombatText> combatTexts;
    SeenIds lootKeys, lootPendingKeys;
    SeenIds creditedKills;
    std::vector<ObstacleShape> obstacles; // one per decor entry
    std::vector<uint8_t> obstacleCells; // per decor entry: 0 not built, 1 capsule, 2 never blocks
    bool obstaclesBuilt = false;
    // The decor in cells of the floor and what is known of its kinds; rebuilt when the list changes.
    DecorGrid decorGrid;
    std::vector<DecorKindState> decorKindStates;
    WalkMasks walkMasks;        // blocking pictures' masks told by the decodes that draw them, by file
    // The decor kinds of blocking pictures whose masks are made ahead, nearest first, and how far
    // the frames have gone through them; ordered from where the gladiator stood then.
    std::vector<uint32_t> walkMaskQueue;
    size_t walkMaskQueueAt = 0;
    float walkMaskQueueX = 0, walkMaskQueueZ = 0;
    bool walkMaskQueuePlaced = false, walkMaskQueueStale = true;
    float decorUnitReach = 1.0f; // the farthest a settled decor model reaches at scale 1 (at least 1)
    size_t decorKindCursor = 0;
    bool decorDrawCapLogged = false, decorBudgetLogged = false;
    std::vector<uint32_t> decorDrawBuffer;
    // This frame's decor, placed and waiting for what the frame may draw of it.
    struct PendingDecor {
        const std::string* file = nullptr;                    // a picture; null for a model
        const std::shared_ptr<gfx::Model>* model = nullptr; // held by its kind's state
        glm::mat4 matrix{1.0f};
        float alpha = 1, glow = 0, time = 0;
        int fx = 0;
    };
    std::vector<PendingDecor> decorPending;
    // Everything drawn into the world (decor, the crowd with what each actor carries, pickups,
    // marks) spends this one budget, which follows recent frame times; the own gladiator is never
    // left out of it.
    gfx::DrawBudget worldBudget;
    std::vector<uint32_t> decorChosen;  // positions in decorPending drawn this frame
    std::vector<uint8_t> pickupsDrawn;  // per pickup candidate, in drawPickups' order
    bool crowdWhole = true;
    std::vector<int64_t> crowdPlayers, crowdEnemies, crowdCrates; // sorted ids chosen this frame
    // Triangles each actor (by its budget key) drew the last time it was drawn: what it costs.
    std::unordered_map<uint64_t, double> actorTriangles;
    std::unordered_map<std::string, int32_t> attachNodeCache;
    WalkBlockOverlay walkBlock; // size, alpha mask, the image still to load
    bool holeOpen = false, holeOpenedByServer = false, holeOpenedByTimer = false, standingOnHole = false;
    double lingerIgnoreUntil = 0;
    double holesOpenAt = 0, holeTimerStart = 0;
    int32_t holeTargetArena = 0;
    std::vector<int32_t> joinableArenaIds;
    bool arenaListLoaded = false;
    int32_t arenaListArenaId = 0;
    int32_t previousArenaId = 0;
    bool entryMarkPending = false, entryMarked = false, skillAfterEntry = false;
    bool switchInProgress = false;
    bool awaitingSwitchLevel = false;
    std::map<int32_t, AlloySlot> alloySlots;
    std::string activeAlloy;
    int32_t alloyHitsLeft = 0;
    bool alloyPanelOpen = false;
    bool dustPermanent = false;
    bool leaveSummaryOpen = false;
    bool leaving = false;
    double leaveAt = 0;
    int32_t leaveAttempts = 0;
    std::string leaveStatusText;
    bool isDead = false, pvpDeath = false, playerDiedSent = false;
    bool deathBookInFlight = false, deathBooked = false, deathLockReadUsed = false;
    double deathAt = 0, lastHitTakenAt = 0;
    PendingReply deathLockRead;
    // The leave transaction: the finish body and the protection values it was built with, the
    // protection save's failures.
    Json finishBody;
    double leaveHpOut = 0, leaveMaxHpOut = 0;
    bool leaveProtectionKnown = false;
    int32_t protectionFailures = 0;
    // Three meanings, three members: the hit points carried across a reconnect, the server's hit
    // points as the previous frame saw them (death handling), and the mark of the own-hit blood.
    double lastKnownHp = -1;
    double serverHpLastFrame = -1;
    double ownBloodHpMark = -1;
    double spAtDeath = -1, spLost = 0;
    int32_t spPollCount = 0;
    bool spPollBusy = false;
    double spPollAt = 0;
    bool sidePanelToggle = false;
    bool settingsOpen = false;
    bool settingsFlags = false;

    // Block 14: settings copy, vendor, clan voice, arena list and overlays.
    Config settingsCopy;
    float floorBrightnessEdit = 1.0f;
    bool settingsFlag = false;
    int32_t settingsTab = 0;
    bool spRewardsKnown = false, vendorOpen = false;
    std::string vendorMessage;
    uint32_t vendorState = 0; // packed colour of vendorMessage
    std::vector<VoiceRosterEntry> clanVoiceSpeakers;
    bool voiceSetOn = false;
    bool pttDown = false;
    double voiceSetResendAt = 0;
    int64_t voiceSetClanId = 0;
    bool arenaListOpen = false;
    double overlayTimes = 0;
    bool arenaListBusy = false;
    std::vector<ArenaListEntry> arenaList;
    std::unordered_map<int32_t, int32_t> arenaCounts;
    bool arenaCountsReceived = false;
    int32_t arenaListScroll = 0;
    int32_t arenaListSelected = -1;
    std::array<char, 64> arenaSearch{};
    std::string arenaListMessage;
    bool passwordPromptOpen = false;
    std::array<char, 64> passwordInput{};
    ArenaListEntry chosenArena;
    std::string passwordError;
    PendingReply passwordRequest;
    int32_t passwordArenaId = 0;
    bool levelAwaitingPassword = false;
    bool chatInputActive = false;
    float overlayFloorBrightness = 1.0f;
    std::string chatScope = "world";
    std::array<char, 256> chatInput{};
    double chatStateTime = 0;
    int32_t chatStateCount = 0;
    std::string chatAux;
    bool userListOpen = false, clanRosterOpen = false, teamRosterOpen = false, blockListOpen = false;
    std::vector<OnlineUser> onlineUsers;
    bool onlineUsersLoaded = false;
    std::vector<RosterMember> clanRoster, teamRoster;
    bool clanRosterWaitsForOnline = false, clanRosterReady = false;
    std::string clanRosterText, teamRosterText;
    bool rosterLoading = false;
    double rosterPollAt = 0;
    // Parsed on the worker, so a wide roster never holds a frame.
    std::optional<std::future<JsonReply>> clanRosterRequest, teamRosterRequest;
    std::string statusText;

    // Block 15: HUD and overlays (arena/hud/). Chat input, tab and partner; the roster deadline; the
    // arena list's page and the selected arena's id (kept across reloads); vendor and alloy state.
    bool hudHidden = false;
    bool beltMode = false;
    bool namePlateVisible = true;
    bool chatVisible = true;
    bool chatFocusRequest = false;
    std::string pmTarget;
    int64_t chatShownCount = 0;
    int32_t chatScrollFrames = 0;
    std::string chatViewKey;
    bool teamRosterReady = false;
    double clanOnlineDeadline = 0;
    int32_t arenaListPage = 0;
    int32_t arenaListSelectedId = 0;
    bool passwordFocusPending = false;
    bool vendorAvailable = true;
    bool alloyUseInFlight = false;
    // Seam: the wall-clock local time for the top bar's clock (localtime_r of now by default).
    std::function<std::string()> clockText;

    // Play state without an earlier home (arena/play). The click walk heads for moveTargetX/Z.
    double positionReportAt = 0;
    std::string musicTrack;
    bool clickMoveActive = false;
    bool attackInputLatch = false;
    bool attackClipFinished = false;
    bool flameAimShown = false;
    bool flameThrown = false;
    double weaponDecayDueAt = 0;
    bool weaponDecayInFlight = false;
    bool holeTravelStarted = false;
    double lastCombatAt = 0, lastSwingAt = 0, lastHostileActAt = 0;
    float cameraX = 0, cameraY = 50, cameraZ = 50;

    // Combat state without an earlier home (arena/play).
    double strikeStartedAt = -1;           // the strike being resolved began; -1 outside one
    int32_t meleeTargetId = 0;             // the enemy the gladiator is locked on
    int32_t weaponWearHits = 0, armorWearHits = 0;
    int32_t queuedWeaponSlot = 0;          // asked for while a switch or wear post was pending
    int32_t switchRetrySlot = 0, switchRetriesLeft = 0;
    double switchRetryAt = 0;
    bool thrownHit = false, thrownHitHasPos = false; // the hit being reported is a throw's
    float thrownHitX = 0, thrownHitZ = 0;
    int32_t thrownVolleyHit = 0;
    std::string thrownVolleyId;
    double flameTickAt = 0;
    std::unordered_map<int32_t, double> enemyAttackSoundAt;
    int32_t pendingCrateSounds = 0, pendingHitSounds = 0;
    bool flameThrowPending = false;        // the aimed flask leaves the hand at flameThrowAt
    double flameThrowAt = 0;
    int32_t volleyCount = 0, cornuThrow = 0; // of the throw being announced; sent once
    bool lanzeThrow = false;
    float rangeBoostMeters = 0;            // the range boost belt item's extra metres
    // The switch request; tests answer it themselves.
    std::function<std::future<HttpResponse>(const std::string& url, const std::string& body)> postJson =
        [](const std::string& url, const std::string& body) { return Http::postJsonAsync(url, body); };

    // Play seams: a key of the window held (GLFW codes 32..348; default the program window), an
    // asset's local file (default the asset store) and the sound calls (default sfx).
    std::function<bool(int)> glfwKeyDown;
    std::function<int(const std::string&, std::string&)> requestAsset;
    ArenaSound sound;
    std::function<void(const char* step)> onFrameStep; // told each step of the frame, in order

    // Seam: push-to-talk held (default: the configured key in the window).
    std::function<bool()> pushToTalkHeld;
    // The window exists, is not minimised and has the input focus (default: asked of the window).
    std::function<bool()> windowHasFocus;
    // Seam of the key capture: whether a key code is held (default: the window's key state).
    std::function<bool(int)> captureKeyHeld;
    // Whether the ray-tracing box may be ticked with the renderer setting (default: asked of the
    // running device, which needs ray queries).
    std::function<bool(bool vulkan)> raytracingSelectable;
    // The settings window's state at opening, for Cancel (the Config copy is settingsCopy), the
    // no-SP-from-PvE choice settled for this visit, and the calendar's month and selected day.
    float snapshotFloorBrightness = 1.0f;
    bool snapshotDustPermanent = false, snapshotSpRewardsSynced = false, spRewardsSynced = false;
    int32_t calendarYear = 0, calendarMonth = 1, calendarDay = 0;
};
