#pragma once
// Registers the phonebook page (dialog 134) with the view.
void RegisterPhonebookPages();
