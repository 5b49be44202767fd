#pragma once
// Registers the call pages (the phone panel, dialog 140, and the call
// history, 135) with the view.

void RegisterCallPages();
