#include "pages/phonebook/register.h"

#include "pages/phonebook/phonebook_page.h"

#include "app/document.h"
#include "app/page_registry.h"
#include "app/ui/ui_host.h"

void RegisterPhonebookPages() {
    RegisterPageFactory(twl::kDlgPhonebookPage, [](twl::CTwlDoc& doc, QWidget* parent) -> twl::SkinDialog* {
        auto* page = new pbk::PhonebookPage(doc.m_pbStore, &doc.GetAgent(), &doc.Loop(), parent);
        page->SetLastFolderSlot(&doc.m_pLastPbFolder);
        return page;
    });
}
