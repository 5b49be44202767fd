#pragma once
// A voice service for the call pages' tests: records the speech path and the
// volume the Main page asks for.

#include "app/manager_services.h"

#include <string>
#include <vector>

namespace call_test {

class FakeVoice : public VoiceService {
public:
    bool Init(twl::HWND) override { return true; }
    bool AttachPort(int) override { return false; }
    void ReleasePort() override {}
    bool StartSpeech() override {
        running = true;
        log.push_back("start");
        return true;
    }
    void StopSpeech() override {
        running = false;
        log.push_back("stop");
    }
    bool SetVolume(int percent) override {
        log.push_back("volume " + std::to_string(percent));
        return acceptVolume;
    }

    std::vector<std::string> log;
    bool running = false;
    bool acceptVolume = true;
};

}  // namespace call_test
