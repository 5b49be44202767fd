/*
 * Decides what follows from a modem state, a call list or a slider move, and has the host carry it
 * out. Set-up runs once per stretch of usable states, speech runs while calls exist, and the
 * slider runs opposite to the volume: position = 100 - volume.
 */
#include "pages/call/main_page_core.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"

#include <algorithm>

namespace {

const QString kLogging = QStringLiteral("LoggingMode");
const QString kSoftware = QStringLiteral("software");
const QString kSpeechVolume = QStringLiteral("SpeechVolume");

}  // namespace

void MainPageCore::OnStateChanged(int state) {
    if (state < SYS_NOSIM) {
        m_host.ShowImeiWarning(false);
        m_host.SetSlider(m_position, false);
        m_host.EnableKeypad(false);
        // Cleared so that the next usable state runs the set-up again.
        m_setUpDone = false;
        return;
    }
    if (!m_setUpDone) {
        m_setUpDone = true;
        DeviceSetUp();
    }
    m_host.EnableKeypad(true);
}

void MainPageCore::DeviceSetUp() {
    const int comport = m_host.ReadSetting(kLogging, QStringLiteral("IsComport"), -1);
    if (comport == 0 || comport == 1) {
        m_host.SwitchDebugPort(comport == 1);
    }
    const int disableSd = m_host.ReadSetting(kLogging, QStringLiteral("DisableSDLogging"), -1);
    if (disableSd == 0 || disableSd == 1) {
        // Reversed: a stored 0 switches SD logging on, 1 switches it off.
        m_host.SwitchSdLogging(disableSd == 0);
    }
    m_host.QueryImei();
    int volume = std::clamp(m_host.ReadSetting(kSoftware, kSpeechVolume, 100), 0, 100);
    if (!m_host.SetVolume(volume)) {
        // After a refusal 100 is shown, with the slider at 0; the stored setting is left alone.
        volume = 100;
    }
    m_position = 100 - volume;
    m_host.SetSlider(m_position, true);
    m_host.ShowVolume(volume);
}

void MainPageCore::RefreshCalls(const CCallList& calls) {
    const bool calling = calls.Count() > 0;
    // Going from one call to two changes nothing; only the first and last call switch the speech
    // path.
    if (calling == m_speech) {
        return;
    }
    m_speech = calling;
    if (calling) {
        m_host.StartSpeech();
    } else {
        m_host.StopSpeech();
    }
}

void MainPageCore::OnImeiReply(int code, const QString& imei) {
    // A failed query leaves the warning as it stands.
    if (code == 0) {
        m_host.ShowImeiWarning(imei.isEmpty());
    }
}

void MainPageCore::OnSliderMoved(int position) {
    position = std::clamp(position, 0, 100);
    if (position == m_position) {
        return;
    }
    const int volume = 100 - position;
    if (!m_host.SetVolume(volume)) {
        m_host.SetSlider(m_position, true);  // the old position is put back
        return;
    }
    m_position = position;
    m_host.SetSlider(m_position, true);
    m_host.ShowVolume(volume);
    // Saved only once accepted, for DeviceSetUp to read back: position 30 stores 70.
    m_host.WriteSetting(kSoftware, kSpeechVolume, volume);
}
