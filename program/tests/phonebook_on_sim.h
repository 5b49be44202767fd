#pragma once
// The phonebook page of the whole program on the simulator, as its tests
// drive it: the SIM's contacts put in and read back, the SIM contacts the
// page lists, whether it is still, and a contact's row chosen.

// The simulator first (through the fixture): Qt's headers define "emit" as
// a macro, which its member of that name must not meet.
#include "app/tests/ui/program_on_sim.h"

#include "app/core/folder_store.h"
#include "app/page_registry.h"
#include "app/ui/ui_services.h"
#include "app/view.h"
#include "modem/data/ems_lib.h"
#include "modem/data/phonebook_item.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/editor_rules.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"
#include "program/register_pages.h"

#include <QTreeWidget>

#include <QDialog>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace phonebook_on_sim {

using Book = std::map<int, std::pair<std::string, std::string>>;  // location -> name, number

// Every box's text is kept; the box of the text `at` runs the step `during`
// (once) while it is open. Questions are answered Yes, notices OK.
class Boxes : public twl::Prompter {
public:
    Boxes() : previous_(twl::InstallPrompter(this)) {}
    ~Boxes() override { twl::InstallPrompter(previous_); }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    int MessageBox(QWidget*, const QString& text, const QString&, unsigned type) override {
        texts.push_back(text);
        if (text == at) {
            if (std::function<void()> step = std::exchange(during, nullptr))
                step();
        }
        return (type & 0xF) == twl::kMbYesNo || (type & 0xF) == twl::kMbYesNoCancel ? twl::kIdYes : twl::kIdOk;
    }
    int RunModal(QDialog&) override { return QDialog::Rejected; }

    QString at;
    std::function<void()> during;
    std::vector<QString> texts;

private:
    twl::Prompter* previous_;
};

class PhonebookOnSim : public ProgramOnSimulator {
public:
    using ProgramOnSimulator::ProgramOnSimulator;

protected:
    // The simulator with a SIM of nine locations holding the book, then the
    // program on it with every page; false when either did not start.
    bool StartWithSim(modemsim::Options& options, const Book& book) {
        EmsLibInit();
        options.modem.pbSimCapacity = 9;
        if (!StartSimulator(options))
            return false;
        PutSim(book);
        ClearPageFactories();
        RegisterProgramPages();
        StartProgram();
        contacts = dynamic_cast<pbk::PhonebookPage*>(frame->View().GetPageByDialogId(twl::kDlgPhonebookPage));
        return contacts != nullptr;
    }
    void StopProgram() {
        contacts = nullptr;
        Stop();
        ClearPageFactories();
    }
    // The SIM's phonebook (of nine locations) holds these contacts; with an
    // IMSI, the SIM is that one.
    void PutSim(const Book& book, const std::string& imsi = {}) {
        sim->withState([&](modemsim::ModemState& st) {
            if (!imsi.empty())
                st.sim.imsi = imsi;
            auto& sm = st.phonebooks["SM"];
            sm.capacity = 9;
            sm.entries.clear();
            for (const auto& [at, e] : book)
                sm.entries[at] = modemsim::PbEntry{e.second, 129, QString::fromStdString(e.first).toStdU16String(), {}};
            return 0;
        });
    }
    Book OnSim() {
        return sim->withState([](modemsim::ModemState& st) {
            Book out;
            for (const auto& [at, e] : st.phonebooks["SM"].entries)
                out[at] = {QString::fromStdU16String(e.name).toStdString(), e.number};
            return out;
        });
    }
    // The SIM contacts the page lists.
    Book Listed() {
        Book out;
        contacts->Core().Handset()->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
            QString name, number;
            p->GetNameNumber(name, number);
            if (p->GetStorage() == QLatin1String("SM"))
                out[p->GetIndex()] = {name.toStdString(), number.toStdString()};
        });
        return out;
    }
    // Nothing runs; the phonebook read whole.
    bool Still() {
        const PhonebookCore& core = contacts->Core();
        return core.IsReady() && !core.Downloading() && core.BusyCount() == 0 && contacts->Contacts().CanStartJob() &&
               core.Sync().downloadComplete;
    }
    static std::unique_ptr<PhoneBookItem> SimContact(const QString& name, const QString& number) {
        ContactFields fields;
        fields.name = name;
        fields.mobile = number;
        return BuildContact(fields, QStringLiteral("SM"), nullptr, false);
    }
    bool SentStarting(const std::string& start, size_t from) const {
        const std::vector<std::string> log = sim->commandLog();
        return std::any_of(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    // Shows the folder with the contact's row alone selected; its row.
    int SelectRow(FolderStore* folder, const QString& name) {
        contacts->Tree()->setCurrentItem(pbk::ItemOfFolder(contacts->Tree(), folder));
        twl::SkinListCtrl* list = contacts->List();
        list->clearSelection();
        const QList<QTreeWidgetItem*> rows = list->findItems(name, Qt::MatchExactly, 1);
        if (rows.isEmpty())
            return -1;
        list->setCurrentItem(rows.front());
        return list->indexOfTopLevelItem(rows.front());
    }

    pbk::PhonebookPage* contacts = nullptr;
};

}  // namespace phonebook_on_sim
