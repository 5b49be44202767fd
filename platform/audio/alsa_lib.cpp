/*
 * Binds libasound at run time and hands out its functions as a table of pointers. OpenAlsa loads a
 * library and fills a table completely or fails; LoadAlsa does this once for the process and keeps
 * the answer, null included. Alsa turns that answer into a reference and must be reached only
 * after LoadAlsa has given a non-null one. WarmUpAlsa goes through the same path, so its work
 * benefits later callers.
 */
#include "platform/audio/alsa_lib.h"

#include "platform/late_symbol.h"
#include "platform/trace.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace twl::audio {

std::unique_ptr<AlsaLib> OpenAlsa(const char* soname, std::string& error) {
    // RTLD_NOW resolves the library's own undefined symbols here, so an unusable library fails at
    // this point and not in the middle of playback.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may answer null, which must not be appended to a std::string.
        const char* why = ::dlerror();
        error = std::string("cannot load ") + soname + ": " + (why ? why : "not found");
        return nullptr;
    }
    auto lib = std::make_unique<AlsaLib>();
    // The chain stops at the first symbol not found, so a table with a gap is never handed out.
    const bool all =
        FindSymbol(library, "snd_config_update", lib->snd_config_update) &&
        FindSymbol(library, "snd_lib_error_set_handler", lib->snd_lib_error_set_handler) &&
        FindSymbol(library, "snd_pcm_open", lib->snd_pcm_open) &&
        FindSymbol(library, "snd_pcm_close", lib->snd_pcm_close) &&
        FindSymbol(library, "snd_pcm_set_params", lib->snd_pcm_set_params) &&
        FindSymbol(library, "snd_pcm_hw_params_sizeof", lib->snd_pcm_hw_params_sizeof) &&
        FindSymbol(library, "snd_pcm_hw_params_any", lib->snd_pcm_hw_params_any) &&
        FindSymbol(library, "snd_pcm_hw_params_set_access", lib->snd_pcm_hw_params_set_access) &&
        FindSymbol(library, "snd_pcm_hw_params_set_format", lib->snd_pcm_hw_params_set_format) &&
        FindSymbol(library, "snd_pcm_hw_params_set_channels", lib->snd_pcm_hw_params_set_channels) &&
        FindSymbol(library, "snd_pcm_hw_params_set_rate_near", lib->snd_pcm_hw_params_set_rate_near) &&
        FindSymbol(library, "snd_pcm_hw_params_set_period_size_near",
                   lib->snd_pcm_hw_params_set_period_size_near) &&
        FindSymbol(library, "snd_pcm_hw_params_set_buffer_size_near",
                   lib->snd_pcm_hw_params_set_buffer_size_near) &&
        FindSymbol(library, "snd_pcm_hw_params", lib->snd_pcm_hw_params) &&
        FindSymbol(library, "snd_pcm_sw_params_sizeof", lib->snd_pcm_sw_params_sizeof) &&
        FindSymbol(library, "snd_pcm_sw_params_current", lib->snd_pcm_sw_params_current) &&
        FindSymbol(library, "snd_pcm_sw_params_set_start_threshold", lib->snd_pcm_sw_params_set_start_threshold) &&
        FindSymbol(library, "snd_pcm_sw_params", lib->snd_pcm_sw_params) &&
        FindSymbol(library, "snd_pcm_prepare", lib->snd_pcm_prepare) &&
        FindSymbol(library, "snd_pcm_start", lib->snd_pcm_start) &&
        FindSymbol(library, "snd_pcm_drop", lib->snd_pcm_drop) &&
        FindSymbol(library, "snd_pcm_drain", lib->snd_pcm_drain) &&
        FindSymbol(library, "snd_pcm_state", lib->snd_pcm_state) &&
        FindSymbol(library, "snd_pcm_wait", lib->snd_pcm_wait) &&
        FindSymbol(library, "snd_pcm_readi", lib->snd_pcm_readi) &&
        FindSymbol(library, "snd_pcm_writei", lib->snd_pcm_writei) &&
        FindSymbol(library, "snd_pcm_recover", lib->snd_pcm_recover) &&
        FindSymbol(library, "snd_pcm_poll_descriptors_count", lib->snd_pcm_poll_descriptors_count) &&
        FindSymbol(library, "snd_pcm_poll_descriptors", lib->snd_pcm_poll_descriptors);
    // Closing is right only on this path, where the table is discarded too. On success the handle
    // stays open, because the pointers in the table lead into the mapped library.
    if (!all) {
        ::dlclose(library);
        error = std::string(soname) + " lacks a function the program calls";
        return nullptr;
    }
    return lib;
}

const AlsaLib* LoadAlsa() {
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait for it. A failure is kept as well: later calls answer null without another
    // attempt or trace line.
    static const AlsaLib* const lib = []() -> const AlsaLib* {
        std::string error;
        std::unique_ptr<AlsaLib> opened = OpenAlsa(TWL_ALSA_SONAME, error);
        if (!opened)
            TraceWrite("[Sound] " + error + "; sounds are not played\n");
        return opened.release();  // kept for the process
    }();
    return lib;
}

const char* AlsaSoname() {
    return TWL_ALSA_SONAME;
}

const AlsaLib& Alsa() {
    const AlsaLib* lib = LoadAlsa();
    // A null here means a caller skipped the LoadAlsa check; ending at once is clearer than a call
    // through a null table.
    if (!lib)
        std::abort();  // only ever called once LoadAlsa answered the library
    return *lib;
}

void WarmUpAlsa() {
    if (const AlsaLib* lib = LoadAlsa())
        lib->snd_config_update();
}

}  // namespace twl::audio
