#pragma once
// Dear ImGui indexes the vertices of a draw list with 16 bits and ends the program when one list
// passes 65,535 of them. The renderers honour vertex offsets, so a window may draw far more in
// many calls; but one call cannot be split, and a single text of more than 16,384 glyphs in view
// (combining marks pile up in one spot and are all in view) passes the limit whatever reader
// forgot to cut it. So every draw list is checked after the frame is built, before it is rendered.
#include <cstddef>

struct ImDrawList;
struct ImGuiContext;

// Installs the check on the context: from then on every ImGui::Render first drops, from every
// window's draw list and the background and foreground lists, what 16-bit indices cannot reach,
// with one log line per window naming it.
void guardDrawLists(ImGuiContext* context);

// Vertices the installed check has dropped in this process so far.
size_t droppedDrawListVertices();

// Drops the runs of the list's vertices that 16-bit indices cannot reach, with the commands that
// draw them; everything else stays and is drawn. Without vertex offsets the list is one run. Gives
// the number of vertices dropped.
size_t boundDrawList(ImDrawList& list);
