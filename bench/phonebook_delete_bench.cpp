// Deleting many contacts on the phonebook page: a PC folder of N contacts,
// every one selected, moved to the Trash Can by Delete, then deleted for
// good there. The time per contact stays flat as N grows (the rows and the
// folder are each walked once, whatever the count).
//
//   Delete/N    both deletes of N contacts (Complexity: oN)
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_TESTS=OFF -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target phonebook_delete_bench &&
//   build/bench/bench/phonebook_delete_bench --benchmark_repetitions=3

#include "app/core/folder_store.h"
#include "app/ui/ui_services.h"
#include "modem/data/phonebook_item.h"
#include "pages/phonebook/phonebook_page.h"
#include "pages/phonebook/phonebook_widgets.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Every question is answered Yes.
class Yes final : public twl::Prompter {
public:
    Yes() : previous_(twl::InstallPrompter(this)) {}
    ~Yes() override { twl::InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString&, const QString&, unsigned) override { return twl::kIdYes; }
    int RunModal(QDialog&) override { return 0; }

private:
    twl::Prompter* previous_;
};

void BM_Delete(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Yes yes;
    for (auto _ : state) {
        state.PauseTiming();
        FolderStore root;
        auto* handset = new FolderStore;
        auto* pc = new FolderStore;
        auto* trash = new FolderStore;
        root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
        root.AddSubfolder(pc, QStringLiteral("PC Folder"), {});
        root.AddSubfolder(trash, QStringLiteral("Trash Can"), {});
        for (int i = 0; i < count; ++i) {
            auto* c = new PhoneBookItem;
            c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("0301%1").arg(i), kPbkNameUcs2);
            pc->AddItem(c);
        }
        auto page = std::make_unique<pbk::PhonebookPage>(root, nullptr, nullptr, nullptr);
        auto select = [&](FolderStore* f) {
            page->Tree()->setCurrentItem(pbk::ItemOfFolder(page->Tree(), f));
            page->List()->selectAll();
        };
        select(pc);
        state.ResumeTiming();
        page->RunCommand(pbk::kCmdDelete);
        state.PauseTiming();
        select(trash);
        state.ResumeTiming();
        page->RunCommand(pbk::kCmdDelete);
        state.PauseTiming();
        if (trash->GetItemCount() != 0 || pc->GetItemCount() != 0)
            state.SkipWithError("contacts left");
        page.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_Delete)->RangeMultiplier(2)->Range(1250, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
