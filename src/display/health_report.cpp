#include "display/health_report.h"

#include <cstdio>

#include "display/format.h"
#include "display/json_text.h"

namespace {
using json::Bool;
using json::JsonObject;
using json::Number;
using json::Quote;

// The health document's layout: a new member keeps the major version, a
// change of one's meaning takes the next.
constexpr int kHealthFormatMajor = 1;
constexpr int kHealthFormatMinor = 0;

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

std::string AttributeLabel(uint8_t id) {
  const std::string name = SmartAttributeName(id);
  return (name.empty() ? std::string("attribute") : name) + " (" + std::to_string(id) + ")";
}

std::string FailedPart(const char* part, uint16_t result) {
  char text[16];
  std::snprintf(text, sizeof text, "%04Xh", result);
  return std::string(part) + " could not be read (result " + text + ")";
}
}  // namespace

std::string HealthVerdictLine(const SmartHealth& health) {
  if (health.Gone) return "Health: not known: the drive went away while its SMART was read";
  if (health.Verdict == HealthVerdict::NoSmart) return "Health: no SMART: " + health.NoSmartReason;
  std::string line = std::string("Health: ") + HealthVerdictName(health.Verdict);
  std::string why;
  if (health.StatusRead && health.ThresholdExceeded)
    why = "SMART RETURN STATUS: threshold exceeded";
  for (uint8_t id : health.Reasons)
    why += (why.empty() ? "" : ", ") + AttributeLabel(id) + " past its threshold";
  if (!health.StatusRead) why += std::string(why.empty() ? "" : ", ") + "no RETURN STATUS";
  if (!health.AttributesRead || !health.ThresholdsRead)
    why += std::string(why.empty() ? "" : ", ") + "attributes not read";
  if (!health.ErrorLogRead) why += std::string(why.empty() ? "" : ", ") + "error log not read";
  return why.empty() || health.Verdict == HealthVerdict::Good ? line : line + ": " + why;
}

std::string HealthText(const SmartHealth& health) {
  std::string text = std::string("Card: ") +
                     (health.CompactFlash ? "CompactFlash" : "ATA drive (not CompactFlash)") + "\n";
  if (health.Verdict != HealthVerdict::NoSmart || health.Gone) {
    text += health.StatusRead
                ? std::string("SMART RETURN STATUS: ") +
                      (health.ThresholdExceeded ? "threshold exceeded" : "no threshold exceeded") +
                      "\n"
            : health.StatusResult == kSmartStatusNotTold
                ? std::string(
                      "SMART RETURN STATUS: not told (the reply held no cylinder "
                      "registers, which carry the answer)\n")
                : FailedPart("SMART RETURN STATUS", health.StatusResult) + "\n";
    if (health.AttributesRead) {
      text += " ID  Attribute              Value  Worst  Threshold  Raw\n";
      for (const SmartAttribute& a : health.Attributes) {
        char row[128];
        const std::string name = SmartAttributeName(a.Id);
        std::snprintf(row, sizeof row, "%3u  %-21s  %5u  %5u  %9s  %llu%s\n", a.Id,
                      name.empty() ? "-" : name.c_str(), a.Value, a.Worst,
                      health.ThresholdsRead ? std::to_string(a.Threshold).c_str() : "?",
                      static_cast<unsigned long long>(a.Raw),
                      health.ThresholdsRead && a.PastThreshold() ? "  past threshold" : "");
        text += row;
      }
      if (!health.ThresholdsRead)
        text += FailedPart("The thresholds", health.ThresholdsResult) + "\n";
    } else {
      text += FailedPart("The SMART attributes", health.AttributesResult) + "\n";
    }
    if (health.ErrorLogRead) {
      text += "SMART error log: " + std::to_string(health.ErrorCount) +
              (health.ErrorCount == 1 ? " error" : " errors") + "\n";
      for (const SmartLoggedError& e : health.Errors) {
        text += "  LBA " + std::to_string(e.Lba) + ": error " + Hex2(e.Error) + " status " +
                Hex2(e.Status) + ", at " + std::to_string(e.Hours) + " hours\n";
      }
    } else {
      text += FailedPart("The SMART error log", health.ErrorLogResult) + "\n";
    }
  }
  return text + HealthVerdictLine(health) + "\n";
}

std::string HealthJson(const SmartHealth& health, const uint8_t* identify, int exitStatus) {
  JsonObject root(0);
  root.Add("json_format_version",
           "[" + Number(kHealthFormatMajor) + ", " + Number(kHealthFormatMinor) + "]");
  root.Add("device", JsonObject(2)
                         .Add("model", Quote(IdentifyText(identify, 27, 20)))
                         .Add("serial_number", Quote(IdentifyText(identify, 10, 10)))
                         .Add("firmware_version", Quote(IdentifyText(identify, 23, 4)))
                         .Add("compact_flash", Bool(health.CompactFlash))
                         .Text());
  JsonObject support(2);
  support.Add("available", Bool(health.Supported)).Add("enabled", Bool(health.Enabled));
  if (!health.NoSmartReason.empty()) support.Add("why_not", Quote(health.NoSmartReason));
  root.Add("smart_support", support.Text());
  if (health.Verdict != HealthVerdict::NoSmart || health.Gone) {
    JsonObject status(2);
    status.Add("read", Bool(health.StatusRead));
    if (health.StatusRead) status.Add("passed", Bool(!health.ThresholdExceeded));
    root.Add("smart_status", status.Text());
    std::vector<std::string> table;
    for (const SmartAttribute& a : health.Attributes) {
      JsonObject row(6);
      row.Add("id", Number(a.Id))
          .Add("name", Quote(SmartAttributeName(a.Id)))
          .Add("value", Number(a.Value))
          .Add("worst", Number(a.Worst));
      if (health.ThresholdsRead) row.Add("thresh", Number(a.Threshold));
      row.Add("flags", JsonObject(8)
                           .Add("value", Number(a.Flags))
                           .Add("prefailure", Bool(a.PreFailure()))
                           .Text())
          .Add("raw", JsonObject(8).Add("value", Number(a.Raw)).Text())
          .Add("past_threshold", Bool(health.ThresholdsRead && a.PastThreshold()));
      table.push_back(row.Text());
    }
    root.Add("ata_smart_attributes", JsonObject(2)
                                         .Add("read", Bool(health.AttributesRead))
                                         .Add("thresholds_read", Bool(health.ThresholdsRead))
                                         .Add("revision", Number(health.Revision))
                                         .Add("table", json::Array(table, 4))
                                         .Text());
    std::vector<std::string> errors;
    for (const SmartLoggedError& e : health.Errors) {
      errors.push_back(JsonObject(6)
                           .Add("lba", Number(e.Lba))
                           .Add("error", Number(e.Error))
                           .Add("status", Number(e.Status))
                           .Add("count", Number(e.Count))
                           .Add("power_on_hours", Number(e.Hours))
                           .Text());
    }
    root.Add("ata_smart_error_log", JsonObject(2)
                                        .Add("read", Bool(health.ErrorLogRead))
                                        .Add("count", Number(health.ErrorCount))
                                        .Add("table", json::Array(errors, 4))
                                        .Text());
  }
  std::vector<std::string> reasons;
  for (uint8_t id : health.Reasons) reasons.push_back(Number(id));
  root.Add("verdict", Quote(health.Gone ? "not known" : HealthVerdictName(health.Verdict)));
  root.Add("verdict_line", Quote(HealthVerdictLine(health)));
  root.Add("past_threshold", json::Array(reasons, 2));
  root.Add("exit_status", Number(static_cast<uint64_t>(exitStatus)));
  return root.Text() + "\n";
}
