#pragma once

class AppContext;
class ArenaSocket;

// The arena socket connected ahead of the arena screen: the loading screen starts it while the
// player reads the briefing, and the arena takes the open connection over instead of dialling
// again. The context keeps it between the two screens.

// Connects a socket to the configured arena unless one is already connecting or open.
void preconnectArena(AppContext& app);
// Moves the pre-connected socket's connection into target; false (and the socket dropped) when
// there is none or it is no longer connecting or open.
bool handOverSocket(AppContext& app, ArenaSocket& target);
void dropPreconnectedSocket(AppContext& app);
// Sorts what the pre-connected socket has received into its bounded frames, so that the bounds'
// rules (replies kept, older states of a sender superseded) hold before the arena drains it. Every
// frame that shows the loading screen, minimised or not.
void tendPreconnectedSocket(AppContext& app);
