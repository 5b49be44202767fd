#pragma once
// Registers the call pages (the phone panel, dialog 140) with the view.

void RegisterCallPages();
