#include "app/startup_warmup.h"

#include "app/ui/string_table.h"

#include <dlfcn.h>

namespace {

// A library's set-up function without arguments, when the process has the
// library: fontconfig's FcInit (it comes with Qt's GUI module) loads the
// default font configuration, ALSA's snd_config_update (the voice service's)
// its configuration tree. Both keep what they loaded for the process and
// lock it against concurrent callers.
void Call(const char* function) {
    using SetupFn = int (*)();
    if (auto setup = reinterpret_cast<SetupFn>(dlsym(RTLD_DEFAULT, function))) {
        setup();
    }
}

}  // namespace

StartupWarmup::StartupWarmup()
    : thread_([] {
          // The window's title is the first text asked for.
          (void)twl::HasString(twl::StringId(0));
          Call("FcInit");
          Call("snd_config_update");
      }) {}

StartupWarmup::~StartupWarmup() { Join(); }

void StartupWarmup::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
