#pragma once
// Pictures of the market, drawn at run time: the row, slot and header frames, the auction icon,
// one picture per kind of item (sword, axe, spear, shield, helmet, armour, potion, scroll, alloy,
// arrows) in a few metal colours, and gladiator figures.
#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

// What an item picture shows.
enum class ItemShape { Sword, Axe, Spear, Shield, Helmet, Armour, Potion, Scroll, Alloy, Arrows };

// RGBA pixels, size × size, of one item shape in a colour (0xRRGGBB) on a transparent ground.
std::vector<uint8_t> itemPicture(ItemShape shape, uint32_t rgb, int size);
// RGBA pixels of a standing gladiator in armour of that colour, width × height.
std::vector<uint8_t> gladiatorFigure(uint32_t rgb, int width, int height);

// The asset path of the generated item picture (under assets/images/market/).
std::string itemPicturePath(ItemShape shape, uint32_t rgb);

// Writes the frames, the auction icon, every picture named by the given item shapes and colours and
// five gladiators (assets/images/market/gladiator-1.webp .. -5) under folder, as PNG content.
// Returns the relative paths written.
std::vector<std::string> writeMarketPictures(const std::string& folder,
                                             const std::vector<std::pair<ItemShape, uint32_t>>& items);

} // namespace fakes
