#include "pages/phonebook/register.h"

#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/select_contacts_dlg.h"

#include "app/document.h"
#include "app/page_api.h"
#include "app/page_registry.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"

void RegisterPhonebookPages() {
    RegisterPageFactory(twl::kDlgPhonebookPage, [](twl::CTwlDoc& doc, QWidget* parent) -> twl::SkinDialog* {
        auto* page = new pbk::PhonebookPage(doc.PbStore(), &doc.GetAgent(), &doc.Loop(), parent);
        page->SetLastFolderSlot(&doc.m_pLastPbFolder);
        // Emptying the handset folders (the document's last save) resets the
        // page's free-location index and download flag while the page
        // lives; the document outlives its pages, and forgets both when the
        // page goes.
        PbkSyncState& sync = page->Core().Sync();
        doc.SetPhonebookState(&sync.freeLocations, &sync.downloadComplete);
        QObject::connect(page, &QObject::destroyed, [&doc, index = &sync.freeLocations] {
            if (doc.DataRoots().handsetIndex == index)
                doc.SetPhonebookState(nullptr, nullptr);
        });
        return page;
    });
    // The message editor picks its recipients here.
    RegisterContactPicker([](QWidget* owner, QStringList& numbers) {
        twl::CTwlDoc* doc = twl::GetActiveDoc();
        if (!doc)
            return false;
        pbk::SelectContactsDlg dialog(doc->PbStore(), owner);
        if (twl::DoModalCounted(dialog) != QDialog::Accepted)
            return false;
        numbers += dialog.ResultText().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return true;
    });
}
