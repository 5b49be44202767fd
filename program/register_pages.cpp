// The page modules the program is built with register their pages here.
// The build defines TWL_HAVE_<NAME>_PAGES for each module it links; a page
// module that is not in the tree leaves its dialog to the view's plain page
// host.

#include "program/register_pages.h"

#ifdef TWL_HAVE_CALL_PAGES
#include "pages/call/register.h"
#endif
#ifdef TWL_HAVE_PHONEBOOK_PAGES
#include "pages/phonebook/register.h"
#endif
#ifdef TWL_HAVE_MESSAGE_PAGES
#include "pages/message/register.h"
#endif
#ifdef TWL_HAVE_SETTINGS_PAGES
#include "pages/settings/register.h"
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
