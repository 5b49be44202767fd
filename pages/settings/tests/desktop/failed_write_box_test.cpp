// The box the General page shows when config.ini refuses an option's write,
// as a desktop draws it (Xvfb, the DejaVu fonts, 96 and 120 dpi): its text
// shows whole inside the box, the box fits on the screen, and the option
// behind it shows what is stored. With TWL_SCREENSHOT_DIR set, the box and
// the screen are saved there as pictures.

#include "app/document.h"
#include "app/ui/ui_host.h"
#include "app/ui/ui_services.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_pages.h"
#include "pages/settings/tests/agent_hub.h"
#include "pages/settings/tests/clipped_texts.h"
#include "platform/ini.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cerrno>

namespace twl::settings {
namespace {

// The view's part for the General page: the document, nothing else.
class DocOnlyHost final : public UiHost {
public:
    explicit DocOnlyHost(CTwlDoc& doc) : doc_(doc) {}
    CTwlDoc* ActiveDoc() override { return &doc_; }
    CBrenvik* ActiveAgent() override { return nullptr; }
    SkinDialog* PageForDialogId(int) override { return nullptr; }
    QWidget* MainWindow() override { return nullptr; }
    void SetStatusText(const QString&) override {}

private:
    CTwlDoc& doc_;
};

QString DpiName() {
    const QScreen* screen = QApplication::primaryScreen();
    return QString::number(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

void SavePicture(const QPixmap& picture, const QString& name) {
    const QString dir = qEnvironmentVariable("TWL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        picture.save(QDir(dir).filePath(name + QStringLiteral("_%1dpi.png").arg(DpiName())));
}

TEST(FailedWriteBox, TheBoxOfARefusedOptionShowsItsTextWholeOverWhatIsStored) {
    testing::AgentHub hub;
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(home.Enter());
    ResetProgramDirForTests();
    ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_FAILED_WRITE_BOX_TEST_DEVICE"};
    CTwlDoc doc(loop, TheConnection(), devMgr, nullptr, nullptr);
    DocOnlyHost host(doc);
    UiHost* previousHost = InstallUiHost(&host);

    SettingsPage page(nullptr);
    page.resize(kFramePageArea);
    page.show();
    page.ChooseCategory(0);
    QApplication::processEvents();
    auto* option = page.General()->findChild<QCheckBox*>(ControlName(1051));
    ASSERT_NE(option, nullptr);

    IniFileIo full;
    full.write = [](int, const void*, size_t) -> long {
        errno = ENOSPC;
        return -1;
    };
    SetIniFileIoForTests(full);
    // The program's own box: looked at from inside its loop, then closed.
    QString text;
    QStringList cut;
    QRect box;
    bool optionShown = true;
    bool exposed = false;
    QTimer::singleShot(0, &page, [&] {
        QMessageBox* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                shown = b;
        ASSERT_NE(shown, nullptr);
        text = shown->text();
        cut = twl::testing::ClippedTexts(shown);
        box = shown->frameGeometry();
        optionShown = option->isChecked();
        // On the screen as the user sees it, over the page.
        exposed = QTest::qWaitForWindowExposed(shown);
        QApplication::processEvents();
        SavePicture(shown->grab(), QStringLiteral("general_failed_write_box"));
        SavePicture(QApplication::primaryScreen()->grabWindow(0), QStringLiteral("general_failed_write_screen"));
        shown->accept();
    });
    option->click();
    SetIniFileIoForTests({});

    EXPECT_EQ(text,
              "The setting could not be saved: config.ini cannot be written (the disk may be full). The page shows "
              "the setting that is stored.");
    EXPECT_TRUE(exposed) << "the box never reached the screen";
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    EXPECT_TRUE(QApplication::primaryScreen()->geometry().contains(box)) << "the box reaches past the screen";
    EXPECT_FALSE(optionShown) << "the option showed what is not stored behind the box";
    EXPECT_FALSE(option->isChecked());
    InstallUiHost(previousHost);
    home.Leave();
    ResetProgramDirForTests();
}

}  // namespace
}  // namespace twl::settings
