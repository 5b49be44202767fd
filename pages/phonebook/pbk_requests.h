#pragma once
// The modem phonebook requests are shared with the call history page.
#include "app/pbk_requests.h"
