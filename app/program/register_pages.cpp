// The page modules the program is built with register their pages here.
// A page module that is not in the tree yet leaves its dialog to the view's
// plain page host.

#include "app/page_registry.h"

#if __has_include("pages/call/register.h")
#include "pages/call/register.h"
#define TWL_HAVE_CALL_PAGES 1
#endif
#if __has_include("pages/phonebook/register.h")
#include "pages/phonebook/register.h"
#define TWL_HAVE_PHONEBOOK_PAGES 1
#endif
#if __has_include("pages/message/register.h")
#include "pages/message/register.h"
#define TWL_HAVE_MESSAGE_PAGES 1
#endif
#if __has_include("pages/settings/register.h")
#include "pages/settings/register.h"
#define TWL_HAVE_SETTINGS_PAGES 1
#endif

void RegisterProgramPages() {
#ifdef TWL_HAVE_CALL_PAGES
    RegisterCallPages();
#endif
#ifdef TWL_HAVE_PHONEBOOK_PAGES
    RegisterPhonebookPages();
#endif
#ifdef TWL_HAVE_MESSAGE_PAGES
    RegisterMessagePages();
#endif
#ifdef TWL_HAVE_SETTINGS_PAGES
    RegisterSettingsPages();
#endif
}
