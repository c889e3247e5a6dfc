#include "screens/main_frame.h"

// The hub frame arrives with the login subsystem; until then it draws nothing.
MainFrame::MainFrame(App& a) : app(a) {}
MainFrame::~MainFrame() = default;
void MainFrame::draw(float) { (void)app; }
void MainFrame::onReturnFromArena() {}
