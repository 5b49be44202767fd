// The notice that the last counted box has closed: after the box's own code
// has unwound, only at depth 0 then, never while the exit runs, never for a
// receiver that went.
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace twl {
namespace {

class ExitHost : public UiHost {
public:
    ExitHost() { previous_ = InstallUiHost(this); }
    ~ExitHost() override { InstallUiHost(previous_); }
    CTwlDoc* ActiveDoc() override { return nullptr; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    SkinDialog* PageForDialogId(int) override { return nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString&) override {}
    bool ExitRuns() override { return exitRuns; }
    bool exitRuns = false;

private:
    UiHost* previous_;
};

// Each box runs the step given for it while it is open.
class StepBoxes : public Prompter {
public:
    StepBoxes() { previous_ = InstallPrompter(this); }
    ~StepBoxes() override { InstallPrompter(previous_); }
    int MessageBox(QWidget*, const QString&, const QString&, unsigned) override {
        if (!steps.empty()) {
            std::function<void()> step = std::move(steps.front());
            steps.erase(steps.begin());
            if (step)
                step();
        }
        return kIdOk;
    }
    int RunModal(QDialog&) override { return 0; }
    std::vector<std::function<void()>> steps;

private:
    Prompter* previous_;
};

void Box() { AppMessageBox(nullptr, QStringLiteral("box"), QString(), kMbOk); }

// Runs the events queued so far, and those they queue, until a marker
// queued last has run.
void RunQueued() {
    bool reached = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    while (!reached)
        QCoreApplication::processEvents();
}

TEST(ModalBoxesClosedTest, TheNoticeComesOnceTheLastBoxHasClosedAndUnwound) {
    const struct {
        const char* label;
        std::function<void(StepBoxes&, ExitHost&)> run;
        int notices;  // once the events queued meanwhile have run
    } cases[] = {
        {"one box", [](StepBoxes&, ExitHost&) { Box(); }, 1},
        {"a box inside a box", [](StepBoxes& b, ExitHost&) {
             b.steps = {[] { Box(); }};
             Box();
         }, 1},
        {"another box opens before the notice runs", [](StepBoxes& b, ExitHost&) {
             Box();
             // The notice is queued; a box opened now holds it back.
             b.steps = {[] { RunQueued(); }};
             Box();
         }, 1},
        {"the exit runs", [](StepBoxes&, ExitHost& host) {
             host.exitRuns = true;
             Box();
         }, 0},
        {"two boxes one after the other", [](StepBoxes&, ExitHost&) {
             Box();
             RunQueued();
             Box();
         }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExitHost host;
        StepBoxes boxes;
        auto receiver = std::make_unique<QObject>();
        std::vector<int> depths;
        WhenModalBoxesClosed(receiver.get(), [&depths] { depths.push_back(GetModalDepth()); });
        c.run(boxes, host);
        EXPECT_TRUE(depths.empty() || c.notices == 2) << "not from inside the closing box";
        RunQueued();
        EXPECT_EQ(static_cast<int>(depths.size()), c.notices);
        EXPECT_EQ(depths, std::vector<int>(depths.size(), 0));
        EXPECT_EQ(GetModalDepth(), 0);
    }
}

TEST(ModalBoxesClosedTest, AReceiverThatWentHearsNothing) {
    StepBoxes boxes;
    int kept = 0;
    int gone = 0;
    QObject stays;
    auto goes = std::make_unique<QObject>();
    WhenModalBoxesClosed(goes.get(), [&gone] { ++gone; });
    WhenModalBoxesClosed(&stays, [&kept] { ++kept; });
    goes.reset();
    Box();
    RunQueued();
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace twl
