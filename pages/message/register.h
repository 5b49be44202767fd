#pragma once
// Registers the message page (dialog 133) with the view.
void RegisterMessagePages();
