#pragma once
// What every hub page shares: reply unwrapping and the plain panel of a page still to come.
#include "app/json_read.h"

#include <imgui.h>

#include <string>

// The member "json" when it is an object, else the reply itself: endpoints answer either with
// their fields at the top level or wrapped as {"json": {...}}.
Json unwrapReply(Json reply);

// A framed panel with the page's title at origin, width wide; returns the height used.
float drawPagePanel(ImVec2 origin, float width, const std::string& title, const std::string& note = {});

// The value of a query's "page" parameter: the first "page=" only, at the start or after '&'.
std::string pageParam(const std::string& query);
