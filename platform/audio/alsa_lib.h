#pragma once
// libasound, loaded when sound is first needed (dlopen), so that the
// program's start does not map it: the functions the sound player and the
// voice service call, under their own names.

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

namespace twl::audio {

struct AlsaLib {
    decltype(&::snd_config_update) snd_config_update;
    decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler;
    decltype(&::snd_pcm_open) snd_pcm_open;
    decltype(&::snd_pcm_close) snd_pcm_close;
    decltype(&::snd_pcm_set_params) snd_pcm_set_params;
    decltype(&::snd_pcm_hw_params_sizeof) snd_pcm_hw_params_sizeof;
    decltype(&::snd_pcm_hw_params_any) snd_pcm_hw_params_any;
    decltype(&::snd_pcm_hw_params_set_access) snd_pcm_hw_params_set_access;
    decltype(&::snd_pcm_hw_params_set_format) snd_pcm_hw_params_set_format;
    decltype(&::snd_pcm_hw_params_set_channels) snd_pcm_hw_params_set_channels;
    decltype(&::snd_pcm_hw_params_set_rate_near) snd_pcm_hw_params_set_rate_near;
    decltype(&::snd_pcm_hw_params_set_period_size_near) snd_pcm_hw_params_set_period_size_near;
    decltype(&::snd_pcm_hw_params_set_buffer_size_near) snd_pcm_hw_params_set_buffer_size_near;
    decltype(&::snd_pcm_hw_params) snd_pcm_hw_params;
    decltype(&::snd_pcm_sw_params_sizeof) snd_pcm_sw_params_sizeof;
    decltype(&::snd_pcm_sw_params_current) snd_pcm_sw_params_current;
    decltype(&::snd_pcm_sw_params_set_start_threshold) snd_pcm_sw_params_set_start_threshold;
    decltype(&::snd_pcm_sw_params) snd_pcm_sw_params;
    decltype(&::snd_pcm_prepare) snd_pcm_prepare;
    decltype(&::snd_pcm_start) snd_pcm_start;
    decltype(&::snd_pcm_drop) snd_pcm_drop;
    decltype(&::snd_pcm_drain) snd_pcm_drain;
    decltype(&::snd_pcm_state) snd_pcm_state;
    decltype(&::snd_pcm_wait) snd_pcm_wait;
    decltype(&::snd_pcm_readi) snd_pcm_readi;
    decltype(&::snd_pcm_writei) snd_pcm_writei;
    decltype(&::snd_pcm_recover) snd_pcm_recover;
    decltype(&::snd_pcm_poll_descriptors_count) snd_pcm_poll_descriptors_count;
    decltype(&::snd_pcm_poll_descriptors) snd_pcm_poll_descriptors;
};

// Loads the library of that soname and finds its functions; null, and
// error says why, when it or one of them is missing.
std::unique_ptr<AlsaLib> OpenAlsa(const char* soname, std::string& error);
// The program's libasound, loaded at the first call (any thread); null when
// it or one of its functions is missing, which the trace says once. Sound
// then goes the way it goes without a sound device.
const AlsaLib* LoadAlsa();
// The soname LoadAlsa loads.
const char* AlsaSoname();
// The library once LoadAlsa has answered it (the players and streams are
// made only then).
const AlsaLib& Alsa();

// Loads the library and its configuration tree (snd_config_update), which
// the first device opened would otherwise read: for a start-up's warm-up.
void WarmUpAlsa();

}  // namespace twl::audio
