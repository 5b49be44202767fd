// libasound is loaded when sound is first needed, not with the program.

#include "platform/audio/alsa_lib.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <string>
#include <vector>

namespace {

// The libraries the running executable itself names as needed.
std::vector<std::string> NeededByExecutable() {
    std::vector<std::string> needed;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            // The first object is the executable.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                    continue;
                const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char* strings = nullptr;
                for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_STRTAB)
                        strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
                for (const ElfW(Dyn)* d = dyn; strings && d->d_tag != DT_NULL; ++d)
                    if (d->d_tag == DT_NEEDED)
                        static_cast<std::vector<std::string>*>(out)->push_back(strings + d->d_un.d_val);
            }
            return 1;
        },
        &needed);
    return needed;
}

TEST(AlsaLib, TheExecutableDoesNotNeedLibasound) {
    const std::vector<std::string> needed = NeededByExecutable();
    ASSERT_FALSE(needed.empty()) << "no dynamic section read";
    for (const std::string& name : needed)
        EXPECT_EQ(name.find("libasound"), std::string::npos) << name;
}

TEST(AlsaLib, OpensTheLibraryOnlyWithEveryFunction) {
    const struct {
        const char* name;
        const char* soname;
        bool opens;
        const char* error;  // a part of the error when it does not open
    } cases[] = {
        {"the program's libasound", twl::audio::AlsaSoname(), true, ""},
        {"a missing library", "libtwl-no-such-asound.so.2", false, "cannot load libtwl-no-such-asound.so.2"},
        {"a library without ALSA's functions", "libz.so.1", false, "lacks a function"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::unique_ptr<twl::audio::AlsaLib> lib = twl::audio::OpenAlsa(c.soname, error);
        EXPECT_EQ(lib != nullptr, c.opens) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (lib) {
            EXPECT_NE(lib->snd_pcm_poll_descriptors, nullptr);
            EXPECT_GT(lib->snd_pcm_hw_params_sizeof(), 0u);
        }
    }
    EXPECT_NE(twl::audio::LoadAlsa(), nullptr);
    EXPECT_EQ(twl::audio::LoadAlsa(), &twl::audio::Alsa()) << "loaded once";
}

}  // namespace
