#pragma once
// The setting pages that the settings page shows in its tabs: General,
// call forwarding and barring, call cost and waiting, network selection,
// SMS, cell broadcast (with its editable channel list) and ETWS. Each is a
// thin window over its core; the agent's replies and reports reach it
// through its own agent channel.

#include "pages/settings/broadcast_settings_page.h"
#include "pages/settings/channel_list_ctrl.h"
#include "pages/settings/cost_waiting_page.h"
#include "pages/settings/etws_settings_page.h"
#include "pages/settings/forward_barring_page.h"
#include "pages/settings/general_settings_page.h"
#include "pages/settings/network_settings_page.h"
#include "pages/settings/setting_page_base.h"
#include "pages/settings/sms_settings_page.h"
