// The --drive option value and the default image's place.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "emu/emulation.h"

namespace {

// Feeds option texts to ParseDriveOption and checks either the parsed drive or a part of the
// refusal message. The parameter table covers location, image and the keys that Describe prints,
// while separate tests cover lba48 and lock-key with tables of their own. The last two tests go
// beyond the parser: one sets environment variables to see which default image path results, the
// other passes parsed drives on to CreateEmulation, which must refuse them.
struct OptionCase {
  const char* Text;
  bool Accepted;
  const char*
      Expect;  // for accepted: "location|image|C/H/S|faults|model|serial"; else a message part
};

// Puts the fields into one string so that a table row can state the whole result. Keys left out
// show their defaults: "master=/tmp/a.img" gives "master|/tmp/a.img|0/0/0|||". Lba48 and LockKey
// are not printed, so a row here cannot catch a change in them.
std::string Describe(const EmulatedDriveConfig& d) {
  return d.Location + "|" + d.ImagePath + "|" + std::to_string(d.Cylinders) + "/" +
         std::to_string(d.Heads) + "/" + std::to_string(d.Sectors) + "|" + d.FaultsPath + "|" +
         d.Model + "|" + d.Serial;
}

class EmuDriveOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(EmuDriveOptionTest, ParsesLocationImageAndKeys) {
  EmulatedDriveConfig drive;
  std::string error;
  const bool ok = ParseDriveOption(GetParam().Text, drive, error);
  // Stops the case on a mismatch, because the branches below read Expect in two different senses.
  ASSERT_EQ(ok, GetParam().Accepted) << error;
  if (ok) {
    EXPECT_EQ(Describe(drive), GetParam().Expect);
  } else {
    EXPECT_NE(error.find(GetParam().Expect), std::string::npos) << error;
  }
}

// Rows sit on both sides of each geometry limit: 65535/16/255 is accepted, while 65536 cylinders,
// 17 heads, 256 sectors or a zero are refused. "secondary-slave=x=y.img" shows that the location
// ends at the first equals sign and the rest belongs to the image name. The refused serial has 21
// characters, one more than allowed.
INSTANTIATE_TEST_SUITE_P(
    Options, EmuDriveOptionTest,
    ::testing::Values(
        OptionCase{"master=/tmp/a.img", true, "master|/tmp/a.img|0/0/0|||"},
        OptionCase{"master=/tmp/a.img,geometry=980/8/32", true, "master|/tmp/a.img|980/8/32|||"},
        OptionCase{"adapter1-socket2=b.img,faults=f.txt,model=My Card,serial=S 1", true,
                   "adapter1-socket2|b.img|0/0/0|f.txt|My Card|S 1"},
        OptionCase{"secondary-slave=x=y.img", true, "secondary-slave|x=y.img|0/0/0|||"},
        OptionCase{"socket1=c.img,geometry=65535/16/255", true, "socket1|c.img|65535/16/255|||"},
        OptionCase{"master", false, "needs LOCATION=IMAGE"},
        OptionCase{"tertiary=a.img", false, "unknown drive location \"tertiary\""},
        OptionCase{"master=", false, "needs an image file name"},
        OptionCase{"master=,geometry=1/1/1", false, "needs an image file name"},
        OptionCase{"master=a.img,geometry=0/2/32", false, "geometry must be"},
        OptionCase{"master=a.img,geometry=100/17/32", false, "geometry must be"},
        OptionCase{"master=a.img,geometry=100/2/256", false, "geometry must be"},
        OptionCase{"master=a.img,geometry=65536/2/32", false, "geometry must be"},
        OptionCase{"master=a.img,geometry=100/2", false, "geometry must be"},
        OptionCase{"master=a.img,geometry=1x/2/3", false, "geometry must be"},
        OptionCase{"master=a.img,colour=red", false, "unknown key \"colour\""},
        OptionCase{"master=a.img,model", false, "expected key=value"},
        OptionCase{"master=a.img,model=", false, "model must have 1 to 40"},
        OptionCase{"master=a.img,model=A,model=B", false, "given twice"},
        OptionCase{"master=a.img,serial=123456789012345678901", false, "serial must have 1 to 20"},
        OptionCase{"master=a.img,serial=a\tb", false, "printable ASCII"},
        OptionCase{"master=a.img,faults=", false, "faults needs a file name"}));

TEST(EmuDriveOptionLba48, YesNoOrLeftToTheCardsSize) {
  struct Case {
    const char* Text;
    bool Accepted;
    int Lba48;
  };
  // Lba48 has three states: -1 when the key is absent, 1 for yes and 0 for no. The 0 in the
  // refused rows is only a filler and is not compared.
  for (const Case& c :
       {Case{"master=a.img", true, -1}, Case{"master=a.img,lba48=yes", true, 1},
        Case{"master=a.img,lba48=no,serial=S", true, 0}, Case{"master=a.img,lba48=1", false, 0},
        Case{"master=a.img,lba48=", false, 0}, Case{"master=a.img,lba48=yes,lba48=no", false, 0}}) {
    EmulatedDriveConfig drive;
    std::string error;
    ASSERT_EQ(ParseDriveOption(c.Text, drive, error), c.Accepted) << c.Text << ": " << error;
    if (c.Accepted) {
      EXPECT_EQ(drive.Lba48, c.Lba48) << c.Text;
    }
  }
  EmulatedDriveConfig drive;
  std::string error;
  EXPECT_FALSE(ParseDriveOption("master=a.img,lba48=on", drive, error));
  EXPECT_NE(error.find("lba48 must be yes or no"), std::string::npos) << error;
}

TEST(EmuDriveOptionLockKey, ParsesFiveHexadecimalBytes) {
  struct Case {
    const char* Text;
    std::array<uint8_t, 5> Key;
  };
  // The first row fixes the default key. The third shows that a byte may have one or two digits in
  // either case: a/Bc/0/ff/1 becomes 0A BC 00 FF 01. The last shows that one nonzero byte is
  // enough.
  for (const Case& c :
       {Case{"master=a.img", {0x55, 0xAA, 0x5A, 0xA5, 0x00}},
        Case{"master=a.img,lock-key=11/22/33/44/55", {0x11, 0x22, 0x33, 0x44, 0x55}},
        Case{"socket1=a.img,lock-key=a/Bc/0/ff/1,serial=S", {0x0A, 0xBC, 0x00, 0xFF, 0x01}},
        Case{"slave=a.img,lock-key=00/00/00/00/01", {0x00, 0x00, 0x00, 0x00, 0x01}}}) {
    EmulatedDriveConfig drive;
    std::string error;
    ASSERT_TRUE(ParseDriveOption(c.Text, drive, error)) << c.Text << ": " << error;
    EXPECT_EQ(drive.LockKey, c.Key) << c.Text;
  }
}

TEST(EmuDriveOptionLockKey, RefusesAnythingElse) {
  struct Case {
    const char* Value;
    const char* Message;
  };
  const char* kFormat = "lock-key must be five hexadecimal bytes";
  for (const Case& c :
       {Case{"", kFormat}, Case{"11/22/33/44", kFormat}, Case{"11/22/33/44/55/66", kFormat},
        Case{"11/22/33/44/55/", kFormat}, Case{"11//33/44/55", kFormat},
        Case{"11/22/333/44/55", kFormat}, Case{"11/22/33/44/5G", kFormat},
        Case{"0x11/22/33/44/55", kFormat}, Case{"11.22.33.44.55", kFormat},
        Case{" 1/22/33/44/55", kFormat}, Case{"00/00/00/00/00", "unlock pattern"},
        Case{"0/0/0/0/0", "unlock pattern"}}) {
    EmulatedDriveConfig drive;
    std::string error;
    EXPECT_FALSE(ParseDriveOption(std::string("master=a.img,lock-key=") + c.Value, drive, error))
        << c.Value;
    EXPECT_NE(error.find(c.Message), std::string::npos) << c.Value << ": " << error;
    // Compares pointers, not text. This works because the rows copy kFormat itself; a row with its
    // own literal could skip the check that the message quotes the refused value.
    if (c.Message == kFormat) {
      EXPECT_NE(error.find(std::string(": \"") + c.Value + "\""), std::string::npos) << error;
    }
  }
  EmulatedDriveConfig drive;
  std::string error;
  // The same value twice is refused as well, so the key alone decides what counts as a duplicate.
  EXPECT_FALSE(ParseDriveOption("master=a.img,lock-key=11/22/33/44/55,lock-key=11/22/33/44/55",
                                drive, error));
  EXPECT_NE(error.find("given twice"), std::string::npos) << error;
}

TEST(EmuDefaultImagePath, FollowsXdgDataHomeElseHome) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  // Copied into a string, since the pointer from getenv may not outlive the setenv calls below.
  const std::string keep = savedXdg != nullptr ? savedXdg : "";
  setenv("XDG_DATA_HOME", "/data/here", 1);
  EXPECT_EQ(DefaultImagePath(), "/data/here/vata/default.img");
  setenv("HOME", std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root", 1);
  const std::string home = std::getenv("HOME");
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(DefaultImagePath(), home + "/.local/share/vata/default.img");
  setenv("XDG_DATA_HOME", "relative/path", 1);  // ignored, as the rules say
  EXPECT_EQ(DefaultImagePath(), home + "/.local/share/vata/default.img");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultImagePath(), home + "/.local/share/vata/default.img");
  // A variable that was unset before comes back empty, which DefaultImagePath treats like unset,
  // as checked above.
  setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

TEST(EmuCreateEmulation, RefusesDrivesThatDoNotFitTheConfiguration) {
  struct Case {
    std::vector<std::string> Drives;
    int Adapters, Sockets;
    const char* Message;
  };
  // A writable array is needed, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/vata_emu_cfg_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  // Adapters count from 0 and sockets from 1: adapter1-socket1 needs two adapters, and socket2
  // needs two sockets. The rows without drives show that the limits on the counts hold on their
  // own.
  for (const Case& c :
       {Case{{"adapter1-socket1=" + dir + "/a.img"}, 1, 2, "needs at least 2 adapter(s)"},
        Case{{"socket2=" + dir + "/a.img"}, 1, 1, "with 2 socket(s)"},
        Case{{"master=" + dir + "/a.img", "master=" + dir + "/b.img"},
             1,
             2,
             "two drives given for master"},
        Case{{}, 256, 2, "between 0 and 255"}, Case{{}, 1, -1, "between 0 and 255"}}) {
    EmulationConfig config;
    config.Adapters = c.Adapters;
    config.SocketsPerAdapter = c.Sockets;
    config.DefaultImagePath = dir + "/default.img";
    for (const std::string& text : c.Drives) {
      EmulatedDriveConfig drive;
      std::string error;
      // Each text must parse by itself, so that the refusal below can only come from
      // CreateEmulation looking at the configuration as a whole.
      ASSERT_TRUE(ParseDriveOption(text, drive, error)) << error;
      config.Drives.push_back(drive);
    }
    std::string error;
    EXPECT_EQ(CreateEmulation(config, error), nullptr);
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
