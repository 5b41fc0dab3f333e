#include "display/identify_json.h"

#include <vector>

#include "display/format.h"
#include "display/json_text.h"
#include "standard/identify_words.h"

namespace {
using json::Bool;
using json::JsonObject;
using json::Number;
using json::Quote;

std::string Geometry(uint16_t cylinders, uint16_t heads, uint16_t sectors, uint64_t total) {
  return JsonObject(2)
      .Add("cylinders", Number(cylinders))
      .Add("heads", Number(heads))
      .Add("sectors", Number(sectors))
      .Add("total_sectors", Number(total))
      .Text();
}

uint32_t TwoWords(const uint8_t* identify, int low) {
  return static_cast<uint32_t>(IdentifyWord(identify, low + 1)) << 16 | IdentifyWord(identify, low);
}

// Eight words to a line, so the array stays readable.
std::string Words(const uint8_t* identify) {
  std::string text = "[";
  for (int n = 0; n < 256; ++n) {
    text += n % 8 == 0 ? "\n    " : " ";
    text += Number(IdentifyWord(identify, n));
    if (n != 255) text += ",";
  }
  return text + "\n  ]";
}
}  // namespace

std::string IdentifyJson(const uint8_t* identify) {
  const uint16_t word47 = IdentifyWord(identify, 47);
  const bool dma = (IdentifyWord(identify, 49) & 0x0100) != 0;
  JsonObject document(0);
  document.Add("model", Quote(IdentifyText(identify, 27, 20)))
      .Add("serial", Quote(IdentifyText(identify, 10, 10)))
      .Add("firmware", Quote(IdentifyText(identify, 23, 4)))
      .Add("standard_geometry",
           Geometry(IdentifyWord(identify, 1), IdentifyWord(identify, 3), IdentifyWord(identify, 6),
                    IdentifySectorsPerCard(identify)))
      .Add("current_geometry", Geometry(IdentifyWord(identify, 54), IdentifyWord(identify, 55),
                                        IdentifyWord(identify, 56), TwoWords(identify, 57)))
      .Add("lba", Bool((IdentifyWord(identify, 49) & 0x0200) != 0))
      .Add("lba_sectors", Number(IdentifyLbaSectors(identify)))
      .Add("lba48", Bool(IdentifyHasLba48(identify)))
      .Add("lba48_sectors", Number(IdentifyHasLba48(identify) ? IdentifyLba48Count(identify) : 0))
      // Bits 0-7 are the most sectors a block of READ/WRITE MULTIPLE holds.
      .Add("multiple_max", Number(word47 & 0xFF))
      .Add("dma", Bool(dma))
      .Add("dma_mode", dma ? Number(IdentifyWord(identify, 52) >> 8) : "null")
      .Add("pio_mode", Number(IdentifyWord(identify, 51) >> 8))
      .Add("words", Words(identify));
  return document.Text() + "\n";
}
