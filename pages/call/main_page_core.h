#pragma once
// The Main page without its widgets: the one-time device set-up when the
// modem becomes usable (logging switches, IMEI check, speech volume), the
// speech path that runs while calls exist, and the volume slider's rules.

#include <QString>

class CCallList;

class MainPageHost {
public:
    virtual ~MainPageHost() = default;
    // config.ini values.
    virtual int ReadSetting(const QString& section, const QString& key, int def) = 0;
    virtual void WriteSetting(const QString& section, const QString& key, int value) = 0;
    // Agent requests (replies come back to OnImeiReply); results ignored.
    virtual int SwitchDebugPort(bool on) = 0;
    virtual int SwitchSdLogging(bool on) = 0;
    virtual int QueryImei() = 0;
    // The voice manager; false when it refuses.
    virtual bool SetVolume(int percent) = 0;
    virtual void StartSpeech() = 0;  // capture and playback
    virtual void StopSpeech() = 0;
    // The frame's panes and the page's controls.
    virtual void ShowImeiWarning(bool warn) = 0;
    virtual void ShowVolume(int percent) = 0;
    virtual void SetSlider(int position, bool enabled) = 0;
    virtual void EnableKeypad(bool enable) = 0;
};

class MainPageCore {
public:
    explicit MainPageCore(MainPageHost& host) : m_host(host) {}

    // Every state the phone panel shows.
    void OnStateChanged(int state);
    // The call list changed: speech runs while at least one call exists.
    void RefreshCalls(const CCallList& calls);
    // The IMEI reply of the set-up.
    void OnImeiReply(int code, const QString& imei);
    // The slider moved to position (0 = loud top, 100 = silent bottom).
    void OnSliderMoved(int position);

    int SliderPosition() const { return m_position; }
    bool SetUpDone() const { return m_setUpDone; }

private:
    void DeviceSetUp();

    MainPageHost& m_host;
    int m_position = 100;
    bool m_setUpDone = false;
    bool m_speech = false;
};
