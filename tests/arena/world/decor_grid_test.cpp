// The decor's grid of the floor: entries that repeat kept once, kinds worked out once per file,
// and the cells a point asks for holding every entry that may reach it, whatever its size or place.
#include "arena/world/decor_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

ArenaDecor entry(const std::string& path, float x, float z, float scale = 1) {
    ArenaDecor d;
    d.modelPath = path;
    d.isImage = path.find(".png") != std::string::npos;
    d.posX = x;
    d.posZ = z;
    d.scale = scale;
    return d;
}

std::set<size_t> near(const DecorGrid& grid, float x, float z, float radius, float unit) {
    std::set<size_t> out;
    grid.cells().forEachNear(x, z, radius, unit, [&](size_t i) {
        out.insert(i);
        return false;
    });
    return out;
}

} // namespace

TEST(DecorGrid, RepeatsAreKeptOnceAndKindsOncePerFile) {
    std::vector<ArenaDecor> decor;
    for (int i = 0; i < 1000; ++i) decor.push_back(entry("/assets/images/arena/zaun.png", 0, 0));
    decor.push_back(entry("/assets/images/arena/zaun.png", 0, 0, 2)); // another size
    decor.push_back(entry("Baum.glb", 3, 4));
    decor.push_back(entry("Baum.glb", 3, 4));
    DecorGrid grid;
    grid.build(decor);
    EXPECT_TRUE(grid.describes(decor));
    EXPECT_EQ(grid.distinct(), (std::vector<uint32_t>{0, 1000, 1001}));
    ASSERT_EQ(grid.kinds().size(), 2u);
    EXPECT_EQ(grid.kindOf(999), grid.kindOf(0));
    EXPECT_EQ(grid.kinds()[grid.kindOf(1001)].assetName, "assets/modele/objekte/Baum.glb");
    EXPECT_TRUE(grid.kinds()[grid.kindOf(1001)].swayingPlant);
    EXPECT_EQ(grid.kinds()[grid.kindOf(0)].assetName, "assets/images/arena/zaun.png");
    EXPECT_TRUE(grid.hasModels());
    EXPECT_EQ(near(grid, 0, 0, 0.5f, 1), (std::set<size_t>{0, 1000}));

    // A list replaced in the same storage is told apart.
    decor.back().posX = 9;
    decor.front().posX = 1;
    EXPECT_FALSE(grid.describes(decor));
}

TEST(DecorGrid, APointFindsEveryEntryThatMayReachIt) {
    std::vector<ArenaDecor> decor;
    for (int i = 0; i < 300; ++i) decor.push_back(entry("stein.glb", -74.5f + float(i % 30) * 5, -74.5f + float(i / 30) * 15));
    decor.push_back(entry("riese.glb", 60, 60, 40));                    // reaches far
    decor.push_back(entry("draussen.glb", 500, -500));                   // beyond the floor
    decor.push_back(entry("nan.glb", std::numeric_limits<float>::quiet_NaN(), 0)); // no place
    DecorGrid grid;
    grid.build(decor);
    const float unit = 1.5f;
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{{0, 0}, {-74, -74}, {30, -20}, {74, 74}, {499, -499}}) {
        const std::set<size_t> asked = near(grid, x, z, 0.5f, unit);
        for (size_t i = 0; i + 1 < decor.size(); ++i) {
            const float reach = DecorGrid::reachFactor(decor[i]) * unit + 0.5f;
            if (std::hypot(decor[i].posX - x, decor[i].posZ - z) <= reach) EXPECT_TRUE(asked.count(i)) << i << " at " << x;
        }
        EXPECT_TRUE(asked.count(decor.size() - 1)) << "the entry without a place is always asked";
        EXPECT_LT(asked.size(), decor.size() / 2);
    }
}
