// Resident memory of the dashboard with a heavy user's data file: 10,000
// messages in the PC Inbox (every other one from a contact) and 5,000
// contacts in the PC folder. Each figure comes from a fresh process, since a
// process keeps what its allocator once took; each iteration runs one of
// each, in turn:
//
//   program   the document and frame against the modem simulator as
//             bench/program_bench.h opens them (every page registered and
//             built, as the program builds them), the data file loaded,
//             the modem ready: resident memory on the main page; then on
//             the message page once the PC Inbox's 10,000 rows have painted
//   floor     the anchor: a bare QTreeWidget shown with the same row texts
//             (the program's own rows, which its process writes out), in a
//             process of its own: what the rows cost a list that keeps
//             only their texts
//
// Counters (medians over the iterations, MiB of VmRSS unless named):
//   main_MiB, folder_MiB   the program on the main page, then with the folder shown
//   simulator_MiB          the same process before the program opens (Qt and
//                          the simulator, which runs in this process)
//   row_KiB, floor_row_KiB what the shown folder added per row, in the program
//                          and in the anchor; row_ratio the median of their ratios
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTWL_BUILD_TESTS=OFF -DTWL_BUILD_BENCH=ON &&
//   cmake --build build/rel --target resident_memory_bench &&
//   build/rel/bench/resident_memory_bench
//
// The steps, also by hand (heaptrack, massif):
//   resident_memory_bench --write-file DIR  DIR/TWL.bin, once
//   resident_memory_bench --program DIR     the program on DIR/TWL.bin; writes DIR/rows.txt
//   resident_memory_bench --floor DIR     the anchor on DIR/rows.txt
// With TWL_BENCH_SMAPS set, --program also writes, at the start, on the main
// page and with the folder shown, DIR/{simulator,main,folder}.smaps (every
// mapping's resident pages) and .malloc (the allocator's arenas, free and
// in use, as malloc_info writes them).

#include "bench/bench_stats.h"
#include "bench/child_process.h"
#include "bench/first_paint_watch.h"
#include "bench/full_data_file.h"
#include "bench/program_bench.h"

#include "app/core/data_file.h"
#include "app/page_api.h"
#include "app/ui/skin_dialog.h"
#include "app/view.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/sms_message.h"
#include "pages/message/sms_folders.h"
#include "pages/message/sms_list.h"
#include "pages/message/sms_page.h"
#include "pages/message/sms_tree.h"
#include "program/register_pages.h"

#include <QFile>
#include <QTextStream>
#include <QTreeWidget>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using bench_program::Pump;
using bench_stats::Median;

using bench_data::kContacts;
using bench_data::kMessages;

using first_paint::ResidentKb;

// Waits until the widget has painted, then for the events the paint left
// (the page's idle refresh among them).
class PaintSeen : public QObject {
public:
    explicit PaintSeen(QWidget* widget) { widget->installEventFilter(this); }
    bool Wait() {
        if (!Pump([this] { return seen_; }, 30000))
            return false;
        Pump([] { return false; }, 500);
        return true;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            seen_ = true;
        return false;
    }

private:
    bool seen_ = false;
};

// The data file a first start makes, filled: the built-in message folders
// with the messages in the PC Inbox, the phonebook's handset folder empty
// and the contacts in its PC folder.
bool WriteDataFile(const std::string& path) {
    EmsLibInit();
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    msg::BuildMessageFolders(sms, cb);
    FolderStore* inbox = msg::FindFolders(sms)[msg::kPcInbox];
    if (!inbox)
        return false;
    bench_data::FillInbox(*inbox, kMessages, QStringLiteral("PC"));
    const char* phonebook[] = {"Handset", "PC", "Trash Can"};
    for (const char* name : phonebook)
        pbk.AddSubfolder(new FolderStore, QString::fromLatin1(name), FolderAttr{});
    FolderStore* contacts = pbk.GetSubfolderAt(1);
    for (int i = 0; i < kContacts; ++i) {
        auto* c = new PhoneBookItem;
        c->SetNameNumber(QStringLiteral("Contact %1").arg(i), QStringLiteral("+49151%1").arg(1000000 + i), 1);
        c->SetStorage(QStringLiteral("PC"));
        c->Details().texts[kPbkEmail] = QStringLiteral("contact%1@example.org").arg(i);
        contacts->AddItem(c);
    }
    table.name = QStringLiteral("262011234567890");
    DataFileRoots roots{&sms, &cb, &pbk, &table, nullptr, nullptr};
    const std::string bytes = StoreImage(roots);
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// With TWL_BENCH_SMAPS set: /proc/self/smaps to DIR/NAME.smaps, the
// allocator's arenas to DIR/NAME.malloc.
void DumpSmaps(const QString& dir, const char* name) {
    if (!std::getenv("TWL_BENCH_SMAPS"))
        return;
    QFile in(QStringLiteral("/proc/self/smaps"));
    QFile out(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".smaps"));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(in.readAll());
    const QByteArray info = (dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".malloc")).toLocal8Bit();
    if (FILE* f = std::fopen(info.constData(), "w")) {
        malloc_info(0, f);
        std::fclose(f);
    }
}

// The program's process on DIR/TWL.bin: prints "simulator_kb A main_kb B
// folder_kb C rows N" and writes the rows' texts to DIR/rows.txt.
int RunProgram(const QString& dir) {
    RegisterProgramPages();
    bench_program::Program program;
    if (!program.StartSimulator()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    if (!QFile::copy(dir + QStringLiteral("/TWL.bin"), program.Home() + QStringLiteral("/TWL.bin"))) {
        std::fprintf(stderr, "no data file in %s\n", qPrintable(dir));
        return 1;
    }
    const long simulatorKb = ResidentKb();
    DumpSmaps(dir, "simulator");
    program.Open();
    if (!program.ModemReady(60000)) {
        std::fprintf(stderr, "the modem did not get ready\n");
        return 1;
    }
    Pump([] { return false; }, 2000);  // start-up's last replies and timers
    const long mainKb = ResidentKb();
    DumpSmaps(dir, "main");

    program.frame->OnCommand(32774);  // the message page
    auto* page = dynamic_cast<msg::SmsPage*>(program.frame->View().GetPageByDialogId(twl::kDlgMessagePage));
    if (!page) {
        std::fprintf(stderr, "no message page\n");
        return 1;
    }
    msg::SmsMessageList& list = *page->List();
    PaintSeen painted(list.viewport());
    page->SelectFolder(page->Tree()->BuiltIn()[msg::kPcInbox]);
    if (list.topLevelItemCount() != kMessages || !painted.Wait()) {
        std::fprintf(stderr, "the folder shows %d rows\n", list.topLevelItemCount());
        return 1;
    }
    const long folderKb = ResidentKb();
    DumpSmaps(dir, "folder");

    QFile rows(dir + QStringLiteral("/rows.txt"));
    if (!rows.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream out(&rows);
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list.topLevelItem(r);
        for (int c = 0; c < list.columnCount(); ++c)
            out << (c ? "\t" : "") << item->text(c);
        out << "\n";
    }
    out.flush();
    std::printf("simulator_kb %ld main_kb %ld folder_kb %ld rows %d\n", simulatorKb, mainKb, folderKb,
                list.topLevelItemCount());
    std::fflush(stdout);
    // The exit's save and power-off are not what this measures.
    _exit(0);
}

// The anchor's process on DIR/rows.txt: prints "before_kb A after_kb B rows N".
int RunFloor(const QString& dir) {
    QFile file(dir + QStringLiteral("/rows.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    std::vector<QStringList> rows;
    {
        QTextStream in(&file);
        for (QString line; in.readLineInto(&line);)
            rows.push_back(line.split(QLatin1Char('\t')));
    }
    QTreeWidget tree;
    tree.setColumnCount(5);
    tree.resize(600, 400);
    {
        PaintSeen painted(tree.viewport());
        tree.show();
        if (!painted.Wait())
            return 1;
    }
    const long beforeKb = ResidentKb();
    PaintSeen painted(tree.viewport());
    QList<QTreeWidgetItem*> items;
    for (const QStringList& texts : rows)
        items.append(new QTreeWidgetItem(texts));
    tree.addTopLevelItems(items);
    tree.sortItems(3, Qt::AscendingOrder);
    tree.setCurrentItem(tree.topLevelItem(0));
    if (!painted.Wait())
        return 1;
    std::printf("before_kb %ld after_kb %ld rows %d\n", beforeKb, ResidentKb(), tree.topLevelItemCount());
    std::fflush(stdout);
    _exit(0);
}

constexpr double kKbPerMiB = 1024.0;

void BM_ResidentMemory(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    if (!WriteDataFile(path + "/TWL.bin")) {
        state.SkipWithError("the data file could not be written");
        return;
    }
    std::vector<double> simulator, main, folder, row, floorRow, ratio;
    for (auto _ : state) {
        long sim = 0, mainKb = 0, folderKb = 0, before = 0, after = 0;
        int rows = 0, floorRows = 0;
        std::string program, floor;
        if (!bench_child::RunSelf({"--program", path}, program))
            program.clear();
        if (std::sscanf(program.c_str(), "simulator_kb %ld main_kb %ld folder_kb %ld rows %d", &sim, &mainKb,
                        &folderKb, &rows) != 4) {
            state.SkipWithError("the program's run failed");
            return;
        }
        if (!bench_child::RunSelf({"--floor", path}, floor))
            floor.clear();
        if (std::sscanf(floor.c_str(), "before_kb %ld after_kb %ld rows %d", &before, &after, &floorRows) != 3 ||
            floorRows != rows) {
            state.SkipWithError("the anchor's run failed");
            return;
        }
        simulator.push_back(sim / kKbPerMiB);
        main.push_back(mainKb / kKbPerMiB);
        folder.push_back(folderKb / kKbPerMiB);
        row.push_back(static_cast<double>(folderKb - mainKb) / rows);
        floorRow.push_back(static_cast<double>(after - before) / rows);
        ratio.push_back(static_cast<double>(folderKb - mainKb) / static_cast<double>(after - before));
    }
    state.counters["simulator_MiB"] = Median(simulator);
    state.counters["main_MiB"] = Median(main);
    state.counters["folder_MiB"] = Median(folder);
    state.counters["row_KiB"] = Median(row);
    state.counters["floor_row_KiB"] = Median(floorRow);
    state.counters["row_ratio"] = Median(ratio);
}
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TWL_AUDIO", "null", 1);
    if (argc == 3 && std::strcmp(argv[1], "--write-file") == 0) {
        QApplication app(argc, argv);
        return WriteDataFile(std::string(argv[2]) + "/TWL.bin") ? 0 : 1;
    }
    if (argc == 3 && (std::strcmp(argv[1], "--program") == 0 || std::strcmp(argv[1], "--floor") == 0)) {
        const bool program = std::strcmp(argv[1], "--program") == 0;
        QApplication app(argc, argv);
        const QString dir = QString::fromLocal8Bit(argv[2]);
        return program ? RunProgram(dir) : RunFloor(dir);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
