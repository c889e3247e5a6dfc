#pragma once
// Name keys and path cleaning that every model choice of the arena world goes through. Models,
// clips, weapons, bones and decor arrive as free text from level documents and server events:
// German and English words, mixed case, with or without umlauts, either separator, with or
// without the leading "assets/". Lower-casing here is ASCII only: bytes of UTF-8 characters are
// never changed and never count as letters or digits.
#include "app/asset_path.h" // stripLeadingSlashes

#include <string>
#include <vector>

// Lower-cased ASCII letters and digits of text, in order ("Gold.Wut-Hammer" gives "goldwuthammer").
std::string normalizeAssetName(const std::string& text);
// The weapon-name key: lower-cased, lower-case umlauts and sharp s spelled out (ä ae, ö oe, ü ue,
// ß ss), then letters and digits only. "Bastardprügel" and "Bastardpruegel" give one key.
std::string foldUmlauts(const std::string& text);
// Separators to '/', white space trimmed, everything before the first "assets/models/" (any case)
// cut off, leading '/' removed. The kept part keeps its case.
std::string modelPathUnderAssets(const std::string& path);
// A decor or world-object model: paths under "assets/" as they are, anything else by its file name
// in the decor folder "assets/modele/objekte/".
std::string objectAssetPath(const std::string& path);
// The first name that names the right hand ("mixamorig:RightHand", "RightHand", "Hand_R"); -1 for none.
int indexByNormalizedName(const std::vector<std::string>& names);
// Appends text unless it is empty or already in the list (byte for byte).
void appendUniqueString(std::vector<std::string>& list, const std::string& text);
// The last bytes of text, ASCII lower-cased, equal suffix (which callers give in lower case).
bool endsWithNoCase(const std::string& text, const std::string& suffix);
