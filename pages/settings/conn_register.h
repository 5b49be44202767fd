#pragma once
// Registers the Connection page (dialog 131) with the view.
void RegisterConnectionPages();
