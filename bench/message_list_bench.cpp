// The message list with a heavy user's data: a folder of 10,000 messages
// (read from a data file image, as at start-up) and 5,000 contacts, half of
// the messages from a contact. Each figure has its anchor in the same run:
//
//   ShowFolder        the list shows the folder, sorted (its rows keep no
//                     texts: a row reads them from its record when painted)
//   ShowFloor         a bare QTreeWidget given the same row texts, sorted
//   SortByColumn/3    a click on the Time column (twice: both directions);
//                     /2 the same on From/To
//   SortFloor         QTreeWidget::sortItems on the same rows, both directions
//   PlainSort         a list that keeps the default sort text (the rows'
//                     own texts, looked up by item data), same rows, a
//                     click each way on the Time column; anchor SortFloor
//   IdlePass/last     what the page asks the list after every event batch,
//                     with the last row selected
//   IdlePass/first    the same with the first row selected
//   ResolveNames      one number turned into a name by the document
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_TESTS=OFF -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/bench --target message_list_bench &&
//   build/bench/bench/message_list_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include "bench/full_data_file.h"

#include "app/core/data_file.h"
#include "app/document.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/sms_message.h"
#include "pages/message/sms_list.h"
#include "platform/msg_loop.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int kMessages = 10000;
constexpr int kContacts = 5000;

class Host final : public msg::MessageListHost {
public:
    explicit Host(twl::CTwlDoc& doc) : doc_(doc) {}
    msg::MessageClipboard& Clipboard() override { return clip_; }
    bool SmsServiceReady() override { return true; }
    bool CallReady() override { return true; }
    bool RunOperation(const QString&, const std::function<bool(msg::OperationChain&)>&) override { return false; }
    QString OptionMemory() override { return QStringLiteral("SM"); }
    QString ResolveNames(const QString& numbers) override {
        QString names;
        doc_.ResolveNumberListNames(numbers, names);
        return names;
    }
    uint64_t NamesRevision() override { return doc_.NamesRevision(); }
    QString ChannelName(int) override { return QString(); }
    int Ask(const QString&, unsigned) override { return 0; }
    void ClearPreview() override {}
    void RunCommand(int) override {}
    void SelectFolder(FolderStore*) override {}

private:
    twl::CTwlDoc& doc_;
    msg::MessageClipboard clip_;
};

// One program-wide set: the document, its phonebook and a loaded folder.
struct World {
    World() {
        setenv("TWL_SYSFS_ROOT", qPrintable(sysfs.path()), 1);
        doc = std::make_unique<twl::CTwlDoc>(loop, TheConnection(), devMgr, nullptr, nullptr);
        EmsLibInit();
        for (int f = 0; f < 2; ++f) {
            auto* folder = new FolderStore;
            for (int i = f; i < kContacts; i += 2) {
                auto* c = new PhoneBookItem;
                c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("+49151%1").arg(1000000 + i), 1);
                folder->AddItem(c);
            }
            doc->PbStore().AddSubfolder(folder, f ? QStringLiteral("PC") : QStringLiteral("SIM"), FolderAttr{});
        }
        // The messages go through a data file image, so each is what a
        // load makes of it.
        FolderStore source;
        auto* inbox = new FolderStore;
        bench_data::FillInbox(*inbox, kMessages, QString());
        source.AddSubfolder(inbox, QStringLiteral("Inbox"), FolderAttr{});
        std::stringstream image;
        DataFileRoots out{&source, nullptr, nullptr, nullptr, nullptr, nullptr};
        WriteStore(image, out);
        DataFileRoots in{&sms, nullptr, nullptr, nullptr, nullptr, nullptr};
        LoadStore(image, in);
        folder = sms.GetSubfolderAt(0);
        host = std::make_unique<Host>(*doc);
    }
    ~World() { host.reset(); }

    QTemporaryDir sysfs;
    twl::ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_BENCH_DEVICE"};
    std::unique_ptr<twl::CTwlDoc> doc;
    FolderStore sms;
    FolderStore* folder = nullptr;
    std::unique_ptr<Host> host;
};

World& TheWorld() {
    static World world;
    return world;
}

// The texts a list of the folder shows, each row's five columns.
std::vector<QStringList> RowTexts(msg::SmsMessageList& list) {
    std::vector<QStringList> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QStringList texts;
        for (int c = 0; c < 5; ++c)
            texts << list.topLevelItem(i)->text(c);
        rows.push_back(texts);
    }
    return rows;
}

void BM_ShowFolder(benchmark::State& state) {
    World& w = TheWorld();
    msg::SmsMessageList list(*w.host);
    for (auto _ : state)
        list.ShowFolder(w.folder);
    state.counters["rows"] = list.topLevelItemCount();
}
BENCHMARK(BM_ShowFolder)->Unit(benchmark::kMillisecond);

void BM_ShowFloor(benchmark::State& state) {
    World& w = TheWorld();
    msg::SmsMessageList list(*w.host);
    list.ShowFolder(w.folder);
    const std::vector<QStringList> rows = RowTexts(list);
    QTreeWidget tree;
    tree.setColumnCount(5);
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> items;
        for (const QStringList& texts : rows)
            items.append(new QTreeWidgetItem(texts));
        tree.addTopLevelItems(items);
        tree.sortItems(3, Qt::AscendingOrder);
        tree.setCurrentItem(tree.topLevelItem(0));
    }
}
BENCHMARK(BM_ShowFloor)->Unit(benchmark::kMillisecond);

// A header click each way on the column (3 Time, 2 From/To).
void BM_SortByColumn(benchmark::State& state) {
    World& w = TheWorld();
    msg::SmsMessageList list(*w.host);
    list.ShowFolder(w.folder);
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        list.SortByColumn(column, true);
        list.SortByColumn(column, false);
    }
}
BENCHMARK(BM_SortByColumn)->ArgName("column")->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SortFloor(benchmark::State& state) {
    World& w = TheWorld();
    msg::SmsMessageList list(*w.host);
    list.ShowFolder(w.folder);
    const std::vector<QStringList> rows = RowTexts(list);
    QTreeWidget tree;
    tree.setColumnCount(5);
    for (const QStringList& texts : rows)
        tree.addTopLevelItem(new QTreeWidgetItem(texts));
    for (auto _ : state) {
        tree.sortItems(3, Qt::AscendingOrder);
        tree.sortItems(3, Qt::DescendingOrder);
    }
}
BENCHMARK(BM_SortFloor)->Unit(benchmark::kMillisecond);

void BM_PlainSort(benchmark::State& state) {
    World& w = TheWorld();
    msg::SmsMessageList list(*w.host);
    list.ShowFolder(w.folder);
    const std::vector<QStringList> rows = RowTexts(list);
    twl::SkinListCtrl plain;
    plain.setColumnCount(5);
    quintptr data = 0;
    for (const QStringList& texts : rows)
        plain.AddRow(texts, ++data);
    for (auto _ : state) {
        plain.SortByColumn(3, true);
        plain.SortByColumn(3, false);
    }
}
BENCHMARK(BM_PlainSort)->Unit(benchmark::kMillisecond);

// What the page's idle refresh asks of the list, 100 times.
void BM_IdlePass(benchmark::State& state) {
    World& w = TheWorld();
    msg::SmsMessageList list(*w.host);
    list.ShowFolder(w.folder);
    const int row = state.range(0) ? list.topLevelItemCount() - 1 : 0;
    list.clearSelection();
    list.topLevelItem(row)->setSelected(true);
    list.setCurrentItem(list.topLevelItem(row));
    int seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            seen += list.CurrentIsReceived();
            seen += list.SelectedCount();
            seen += list.CurrentRow();
        }
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_IdlePass)->ArgName("last")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ResolveNames(benchmark::State& state) {
    World& w = TheWorld();
    int i = 0;
    for (auto _ : state) {
        QString names;
        w.doc->ResolveNumberListNames(QStringLiteral("+49151%1").arg(1000000 + (i++ % kContacts)), names);
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ResolveNames)->Unit(benchmark::kMicrosecond);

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
