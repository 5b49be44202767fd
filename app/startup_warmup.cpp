#include "app/startup_warmup.h"

#include "app/ui/string_table.h"
#include "platform/audio/alsa_lib.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>

#include <atomic>
#include <condition_variable>
#include <initializer_list>

#include <dlfcn.h>

namespace {

// The one warm-up whose thread the application's end joins.
std::atomic<StartupWarmup*> g_active{nullptr};

void JoinAtApplicationEnd() {
    if (StartupWarmup* warmup = g_active.load()) {
        warmup->Join();
    }
}

// Whether a warm-up is loading the font configuration; process-wide, so
// that a waiter never outlives what it waits on.
struct FontsLoading {
    std::mutex mutex;
    std::condition_variable loaded;
    int loading = 0;  // warm-ups whose font configuration is still loading
};

FontsLoading& FontsLoadingState() {
    static FontsLoading fonts;
    return fonts;
}

// A library's set-up function without arguments, when the process has the
// library: fontconfig's FcInit (it comes with Qt's GUI module) loads the
// default font configuration, which it keeps for the process and locks
// against concurrent callers.
void Call(const char* function) {
    using SetupFn = int (*)();
    if (auto setup = reinterpret_cast<SetupFn>(dlsym(RTLD_DEFAULT, function))) {
        setup();
    }
}

// A reader that has to guess an unnamed device's format asks every
// image-format plugin, loading them all: what the first standard icon does.
void LoadImageFormats() {
    // The smallest PNG: one transparent pixel.
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
        0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x00, 0x02, 0x00,
        0x00, 0x05, 0x00, 0x01, 0xe9, 0xfa, 0xdc, 0xd8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44,
        0xae, 0x42, 0x60, 0x82};
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(kPng), sizeof(kPng));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    (void)reader.format();
}

// The font configuration, counted as loading until loaded.
void LoadFonts(FontsLoading& fonts) {
    // Nothing of Qt here: a thread whose first Qt object comes before the
    // application's is taken by Qt for its main thread.
    Call("FcInit");
    {
        std::lock_guard lock(fonts.mutex);
        --fonts.loading;
    }
    fonts.loaded.notify_all();
}

}  // namespace

StartupWarmup::StartupWarmup() {
    FontsLoading& fonts = FontsLoadingState();
    {
        std::lock_guard lock(fonts.mutex);
        ++fonts.loading;
    }
    first_ = std::thread([this, &fonts] {
        LoadFonts(fonts);
        // Then, once the application exists, the image-format plugins: the
        // window thread's menu bar asks for them (the standard icon of its
        // extension button) soon after, while the second thread fills the
        // font database.
        if (WaitForApplication()) {
            LoadImageFormats();
        }
    });
    StartupWarmup* none = nullptr;
    g_active.compare_exchange_strong(none, this);
}

StartupWarmup::~StartupWarmup() {
    Join();
    StartupWarmup* self = this;
    g_active.compare_exchange_strong(self, nullptr);
}

void StartupWarmup::WithApplication() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (withApplication_.joinable() || !first_.joinable()) {
        return;  // already, or joined
    }
    {
        std::lock_guard stage(stageMutex_);
        application_ = true;
    }
    stageChanged_.notify_all();
    withApplication_ = std::thread([this] {
        // The window's title is the first text asked for.
        (void)twl::HasString(twl::StringId(0));
        // Then the fonts: the application's font database, filled once for
        // every thread from the font configuration, and the families that
        // stand in for the application's font's missing characters (kept
        // for every thread too). The window thread asks for both first when
        // it builds the menu bar.
        WaitForFonts();
        (void)QFontMetrics(QGuiApplication::font()).height();
        // libasound and its configuration tree, which the voice service's
        // first devices would otherwise load on the window thread.
        if (WaitForStartupComplete()) {
            twl::audio::WarmUpAlsa();
        }
    });
    // The plugins must be loaded before the application unloads them.
    qAddPostRoutine(JoinAtApplicationEnd);
}

void StartupWarmup::StartupComplete() {
    StartupWarmup* warmup = g_active.load();
    if (!warmup) {
        return;
    }
    {
        std::lock_guard stage(warmup->stageMutex_);
        warmup->startupComplete_ = true;
    }
    warmup->stageChanged_.notify_all();
}

bool StartupWarmup::WaitForApplication() {
    std::unique_lock stage(stageMutex_);
    stageChanged_.wait(stage, [this] { return application_ || joining_; });
    return application_;
}

bool StartupWarmup::WaitForStartupComplete() {
    std::unique_lock stage(stageMutex_);
    stageChanged_.wait(stage, [this] { return startupComplete_ || joining_; });
    return startupComplete_;
}

void StartupWarmup::WaitForFonts() {
    FontsLoading& fonts = FontsLoadingState();
    std::unique_lock lock(fonts.mutex);
    fonts.loaded.wait(lock, [&fonts] { return fonts.loading == 0; });
}

void StartupWarmup::Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    {
        std::lock_guard stage(stageMutex_);
        joining_ = true;
    }
    stageChanged_.notify_all();
    for (std::thread* thread : {&first_, &withApplication_}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
}
