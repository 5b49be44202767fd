#pragma once
// Registers the settings page (dialog 132) with the view.

void RegisterSettingsPages();
