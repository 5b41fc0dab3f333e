// The card's health as the user reads it (the --health one-shot, the
// menu's drive information) and as JSON for other programs.
#pragma once

#include <cstdint>
#include <string>

#include "drive/smart_health.h"

// The one verdict line: "Health: good", "Health: warning: ...", "Health:
// failing: ...", or the one line of a card without SMART.
std::string HealthVerdictLine(const SmartHealth& health);
// Every line: the card's kind, RETURN STATUS, the attribute table (ID,
// name, value, worst, threshold, raw), the error log, the verdict line.
std::string HealthText(const SmartHealth& health);
// One JSON object: its format version, the device, SMART's support, the
// status, the attributes, the error log, the verdict and the exit status.
std::string HealthJson(const SmartHealth& health, const uint8_t* identify, int exitStatus);
