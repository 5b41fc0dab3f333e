// The block way's device: reads and writes in 512-byte sectors over a
// device of 512- or 4096-byte logical blocks, landing at their offsets and
// leaving every other sector as it was. Most cases run over a file of the
// test's own; a loop device of 4096-byte blocks, where the machine lets the
// test make one, shows the real open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "access/direct_block_device.h"
#include "support/test_environment.h"

namespace {
constexpr uint64_t kSectors = 64;

std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t{count} * 512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i / 512 * 7 + i);
  return bytes;
}

// A file of kSectors sectors, each filled with its own number, opened
// O_DIRECT. A file system that refuses O_DIRECT (tmpfs) gets a plain
// descriptor: the device's own code is the same, only the kernel's cache
// lies between.
struct FileDevice {
  std::string Path;
  std::unique_ptr<BlockDevice> Device;
};
FileDevice OpenFileDevice(const TestFolder& folder, uint32_t logicalBytes) {
  FileDevice file;
  file.Path = folder.File("card.img");
  std::string bytes;
  for (uint64_t s = 0; s < kSectors; ++s) bytes += std::string(512, static_cast<char>(s));
  folder.Write("card.img", bytes);
  int fd = ::open(file.Path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
  if (fd < 0 && errno == EINVAL) fd = ::open(file.Path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  file.Device = MakeDirectBlockDevice(fd, kSectors * 512, logicalBytes, "");
  return file;
}

struct BlockCase {
  uint32_t LogicalBytes;
  uint64_t Lba;
  uint32_t Count;
};
class DirectBlockTransfer : public ::testing::TestWithParam<BlockCase> {};

// Every sector written lands at its offset, every other keeps its number,
// and a read gives back exactly what was written: at a block's edge, inside
// one block, and across blocks on both block sizes.
TEST_P(DirectBlockTransfer, WritesLandAtTheirOffsetsAndNeighboursKeepTheirData) {
  const BlockCase c = GetParam();
  TestFolder folder("direct-block");
  FileDevice file = OpenFileDevice(folder, c.LogicalBytes);
  BlockDevice& device = *file.Device;
  const std::vector<uint8_t> written = Pattern(c.Count, 0x40);
  const BlockResult write = device.Write(c.Lba, c.Count, written);
  ASSERT_EQ(write.Outcome, BlockOutcome::Done) << write.Detail;
  std::vector<uint8_t> read(written.size());
  const BlockResult result = device.Read(c.Lba, c.Count, read);
  ASSERT_EQ(result.Outcome, BlockOutcome::Done) << result.Detail;
  EXPECT_EQ(read, written);
  const std::vector<uint8_t> image = ImageBytes(file.Path, 0, kSectors * 512);
  for (uint64_t s = 0; s < kSectors; ++s) {
    const bool inside = s >= c.Lba && s < c.Lba + c.Count;
    const std::vector<uint8_t> sector(image.begin() + s * 512, image.begin() + (s + 1) * 512);
    if (inside) {
      const size_t at = (s - c.Lba) * 512;
      EXPECT_TRUE(std::equal(sector.begin(), sector.end(), written.begin() + at)) << "sector " << s;
    } else {
      EXPECT_EQ(sector, std::vector<uint8_t>(512, static_cast<uint8_t>(s))) << "sector " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DirectBlockTransfer,
                         ::testing::Values(BlockCase{512, 0, 1}, BlockCase{512, 63, 1},
                                           BlockCase{512, 5, 17}, BlockCase{4096, 8, 8},
                                           BlockCase{4096, 9, 1}, BlockCase{4096, 15, 1},
                                           BlockCase{4096, 3, 14}, BlockCase{4096, 56, 8},
                                           BlockCase{4096, 12, 2}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                           return "block" + std::to_string(info.param.LogicalBytes) + "_at" +
                                  std::to_string(info.param.Lba) + "_count" +
                                  std::to_string(info.param.Count);
                         });

// Sectors past the end, no sectors, or a buffer too small: refused before
// anything moves, and the file keeps every byte.
TEST(DirectBlockDevice, RefusesWhatLiesPastTheEndOrDoesNotFitItsBuffer) {
  TestFolder folder("direct-block");
  FileDevice file = OpenFileDevice(folder, 4096);
  const std::vector<uint8_t> before = ImageBytes(file.Path, 0, kSectors * 512);
  const std::vector<uint8_t> data = Pattern(8, 1);
  EXPECT_EQ(file.Device->Write(kSectors - 1, 2, data).Outcome, BlockOutcome::Refused);
  EXPECT_EQ(file.Device->Write(kSectors, 1, data).Outcome, BlockOutcome::Refused);
  EXPECT_EQ(file.Device->Write(0, 0, data).Outcome, BlockOutcome::Refused);
  EXPECT_EQ(file.Device->Write(0, 9, data).Outcome, BlockOutcome::Refused);
  EXPECT_EQ(file.Device->Write(0, file.Device->MostSectors() + 8, data).Outcome,
            BlockOutcome::Refused);
  std::vector<uint8_t> read(512);
  EXPECT_EQ(file.Device->Read(UINT64_MAX, 1, read).Outcome, BlockOutcome::Refused);
  EXPECT_EQ(ImageBytes(file.Path, 0, kSectors * 512), before);
}

TEST(DirectBlockDevice, TellsItsSizeAndBlockSizeAndIsReachedTheBlockWay) {
  TestFolder folder("direct-block");
  FileDevice file = OpenFileDevice(folder, 4096);
  BlockIdentity identity;
  identity.Vendor = "left over";
  ASSERT_EQ(file.Device->Identify(identity).Outcome, BlockOutcome::Done);
  EXPECT_EQ(identity.Sectors, kSectors);
  EXPECT_EQ(identity.LogicalBytes, 4096u);
  EXPECT_EQ(identity.Vendor, "");
  EXPECT_EQ(std::string(file.Device->Way()), "block");
  EXPECT_EQ(file.Device->MostSectors() % 8, 0u);
  EXPECT_EQ(file.Device->Flush().Outcome, BlockOutcome::Done);
  EXPECT_EQ(file.Device->TestReady().Outcome, BlockOutcome::Done);
}

// What the kernel's errors say of the card: a read error is a defective
// sector; a device gone, no medium or no answer never is.
TEST(DirectBlockDevice, KernelErrorsSayWhatHappenedToTheCard) {
  EXPECT_EQ(BlockOutcomeOfErrno(EIO), BlockOutcome::MediumError);
  EXPECT_EQ(BlockOutcomeOfErrno(ENODEV), BlockOutcome::Gone);
  EXPECT_EQ(BlockOutcomeOfErrno(ENXIO), BlockOutcome::Gone);
  EXPECT_EQ(BlockOutcomeOfErrno(ENOMEDIUM), BlockOutcome::NotReady);
  EXPECT_EQ(BlockOutcomeOfErrno(ETIMEDOUT), BlockOutcome::Lost);
  EXPECT_EQ(BlockOutcomeOfErrno(EROFS), BlockOutcome::Refused);
}

TEST(DirectBlockDevice, ANodeThatIsNoBlockDeviceIsRefused) {
  TestFolder folder("direct-block");
  const std::string path = folder.Write("plain", std::string(4096, '\0'));
  std::string error;
  EXPECT_EQ(OpenDirectBlockDevice(path, false, error), nullptr);
  EXPECT_NE(error.find("is not a block device"), std::string::npos) << error;
  EXPECT_FALSE(IsPlainBlockDevice(path));
}

// A loop device of 4096-byte blocks over the test's file: opened for the
// block way, it tells its block size, and one sector written inside a block
// lands there with the block's other sectors kept. Skipped where the
// machine makes no loop device for the test (no root, a container).
TEST(DirectBlockDevice, ALoopDeviceOfWholeBlocksIsReadAndWrittenInPlace) {
  TestFolder folder("direct-block-loop");
  std::string bytes;
  for (uint64_t s = 0; s < kSectors; ++s) bytes += std::string(512, static_cast<char>(s));
  const std::string image = folder.Write("card.img", bytes);
  const std::string made = folder.File("loop");
  const std::string command = "losetup -b 4096 -f --show " + image + " >" + made + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no loop device can be made here";
  std::string loop = folder.Read("loop");
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  struct Detach {
    std::string Node;
    ~Detach() {
      if (std::system(("losetup -d " + Node + " 2>/dev/null").c_str()) != 0) {
        ADD_FAILURE() << "the loop device " << Node << " could not be detached";
      }
    }
  } detach{loop};
  EXPECT_TRUE(IsPlainBlockDevice(loop));
  std::string error;
  std::unique_ptr<BlockDevice> device = OpenDirectBlockDevice(loop, false, error);
  ASSERT_NE(device, nullptr) << error;
  BlockIdentity identity;
  ASSERT_EQ(device->Identify(identity).Outcome, BlockOutcome::Done);
  EXPECT_EQ(identity.LogicalBytes, 4096u);
  EXPECT_EQ(identity.Sectors, kSectors);
  const std::vector<uint8_t> one = Pattern(1, 0x77);
  ASSERT_EQ(device->Write(17, 1, one).Outcome, BlockOutcome::Done);
  ASSERT_EQ(device->Flush().Outcome, BlockOutcome::Done);
  device.reset();
  const std::vector<uint8_t> after = ImageBytes(image, 16, 3 * 512);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 512),
            std::vector<uint8_t>(512, 16));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512, after.begin() + 1024), one);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 1024, after.end()), std::vector<uint8_t>(512, 18));
}
}  // namespace
