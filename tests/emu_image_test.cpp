// The image file behind an emulated drive: creation, size rules, locking and
// persistence, also when the program is killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "drive/drive_state.h"
#include "emu/disk_image.h"
#include "support/emu_fixture.h"

namespace emutest {
namespace {

// Each test drives the image file from two sides: an emulation is built on it through
// CreateEmulation, and the outcome is checked from outside by stat, by a separate descriptor, or
// by the error text when no emulation may come back. An image stays locked while its emulation
// lives, so a test that opens it twice must call Detach in between. The kill tests do the emulated
// writes in a forked child and inspect the file in the parent. The size tests at the end of the
// chain call the sizing functions directly, without a file.
class EmuImageTest : public EmulatedDriveTest {
 protected:
  // Zeros for c, h and s mean that no geometry is named: an existing file's size must then give
  // one, and a missing file is created as 320/2/32.
  EmulationConfig MasterOn(const std::string& image, int c = 0, int h = 0, int s = 0) {
    EmulationConfig config;
    config.Drives.push_back(EmulatedDrive("master", image, c, h, s));
    return config;
  }
  // EXPECT_EQ does not stop the test, so an image accepted by mistake still returns here with its
  // error text, and the caller's search for the message is judged as well. The unwanted emulation
  // is a temporary and is gone after that statement.
  static std::string Refusal(const EmulationConfig& config) {
    std::string error;
    EXPECT_EQ(CreateEmulation(config, error), nullptr);
    return error;
  }
  // Reads past the emulation through a descriptor of its own, so it sees only what has been handed
  // to the system. A failed open or a short read fails the expectation, and the bytes not read
  // stay zero.
  static std::vector<uint8_t> FileBytes(const std::string& path, off_t offset, size_t count) {
    std::vector<uint8_t> data(count);
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, data.data(), count, offset), static_cast<ssize_t>(count));
    close(fd);
    return data;
  }
  // The size must be at least 1, or the mark would lengthen the file. ftruncate leaves the rest as
  // zeros without writing them, which keeps even a 1 GiB image cheap. The assertions need a void
  // function and leave only this helper.
  static void MakeFile(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, size), 0);
    const uint8_t mark = 0x42;
    ASSERT_EQ(pwrite(fd, &mark, 1, 0), 1);
    close(fd);
  }
};

TEST_F(EmuImageTest, MissingImageIsCreatedSparseAtTheGivenGeometry) {
  const std::string image = folder_.File("new.img");
  Start(MasterOn(image, 980, 8, 32), 0);
  struct stat info {};
  ASSERT_EQ(stat(image.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 980LL * 8 * 32 * 512);
  // st_blocks counts units of 512 bytes whatever the file system's block size. The image is
  // 128450560 bytes long, so less than 8028160 may really be allocated.
  EXPECT_LT(info.st_blocks * 512, info.st_size / 16) << "sparse";
  EXPECT_EQ(Identify(0)[1], 980);
}

TEST_F(EmuImageTest, MissingImageWithoutGeometryGetsTheDefaultCardsGeometry) {
  const std::string image = folder_.File("plain.img");
  Start(MasterOn(image), 0);
  struct stat info {};
  ASSERT_EQ(stat(image.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 320LL * 2 * 32 * 512);
}

TEST_F(EmuImageTest, DefaultImageAndItsFolderAreCreatedUnderTheDataFolder) {
  EmulationConfig config;
  // No drive is listed, so this path alone supplies the image. The test does not make the vata
  // folder; starting the emulation has to.
  config.DefaultImagePath = DefaultImagePath();
  EXPECT_EQ(config.DefaultImagePath, folder_.File("vata/default.img"));
  Start(config, 1);
  struct stat info {};
  ASSERT_EQ(stat(config.DefaultImagePath.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 10LL * 1024 * 1024);
}

TEST_F(EmuImageTest, SectorsLieInPlainLbaOrder) {
  const std::string image = folder_.File("order.img");
  EmulationConfig config;
  config.Drives.push_back(EmulatedDrive("socket1", image, 100, 4, 16));
  Start(config, 1);
  WriteSectorsAt(0, 2, 3, 5, Pattern(9));
  // (cylinder * heads + head) * sectors + sector - 1, as sectors count from 1: cylinder 2, head 3,
  // sector 5 gives LBA 180, byte 92160.
  const off_t lba = (2 * 4 + 3) * 16 + 4;
  EXPECT_EQ(FileBytes(image, lba * 512, 512), Pattern(9));
}

TEST_F(EmuImageTest, WrittenDataSurvivesClosingAndOpeningAgain) {
  const std::string image = folder_.File("keep.img");
  Start(MasterOn(image, 100, 4, 16), 0);
  // Cylinder 99, head 3, sector 16 is LBA 6399, the last of the 6400 sectors, so the far end of
  // the file is covered too.
  WriteSectorsAt(0, 99, 3, 16, Pattern(5));
  emulation_->Flush();
  // The first emulation must end here, or its lock would refuse the second Start.
  Detach();
  Start(MasterOn(image, 100, 4, 16), 0);
  EXPECT_EQ(ReadSectorsAt(0, 99, 3, 16, 1), Pattern(5));
}

TEST_F(EmuImageTest, AcceptedSectorIsInTheFileWhenTheProgramIsKilledRightAfter) {
  const std::string image = folder_.File("killed.img");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves only by _exit or the signal. Returning or asserting would run the rest of the
  // test and the fixture's teardown a second time, in the parent's folder. Each exit code tells
  // which step failed.
  if (child == 0) {
    std::string error;
    std::unique_ptr<Emulation> emulation = CreateEmulation(MasterOn(image, 100, 4, 16), error);
    if (emulation == nullptr) _exit(3);
    // The bus and Drive are set by hand because the child does not go through Start. After fork
    // these changes stay in the child's memory.
    SetPortBus(&emulation->Bus());
    Drive.Access = DriveAccess::Ports;
    Drive.IoBase = 0x1F0;
    Address(0, 1, 2, 3, 1);
    Command(0x30);
    if (Status() != kStatusData) _exit(4);
    WriteBytes(Pattern(77));
    if (Status() != kStatusReady) _exit(5);
    // SIGKILL cannot be caught, so anything still buffered in the program is lost, while data
    // already passed to the system stays readable by the parent. This shows survival of a killed
    // program, not of a power failure.
    raise(SIGKILL);  // no flush, no destructor
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Cylinder 1, head 2, sector 3 is LBA 98, byte 50176.
  const off_t lba = (1 * 4 + 2) * 16 + 2;
  EXPECT_EQ(FileBytes(image, lba * 512, 512), Pattern(77));
}

// A write reported done is in the file even when the program is killed in
// the middle of the next one.
TEST_F(EmuImageTest, WriteReportedDoneSurvivesAKillDuringTheNextWrite) {
  const std::string image = folder_.File("killed-mid.img");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    std::unique_ptr<Emulation> emulation = CreateEmulation(MasterOn(image, 100, 4, 16), error);
    if (emulation == nullptr) _exit(3);
    SetPortBus(&emulation->Bus());
    Drive.Access = DriveAccess::Ports;
    Drive.IoBase = 0x1F0;
    // Three sectors fill LBA 98 to 100; the next write starts right behind them at sector 6, LBA
    // 101.
    Address(0, 1, 2, 3, 3);
    Command(0x30);
    WriteBytes(Pattern(51, 3 * 512));
    if (Status() != kStatusReady) _exit(4);
    Address(0, 1, 2, 6, 4);
    Command(0x30);
    // Two of the four announced sectors are sent, so the drive must still ask for data when the
    // kill comes. What becomes of these two is not checked.
    WriteBytes(Pattern(52, 2 * 512));
    if (Status() != kStatusData) _exit(5);
    raise(SIGKILL);  // mid-command: no flush, no destructor
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  const off_t lba = (1 * 4 + 2) * 16 + 2;
  EXPECT_EQ(FileBytes(image, lba * 512, 3 * 512), Pattern(51, 3 * 512));
}

TEST_F(EmuImageTest, LockedImageIsRefused) {
  const std::string image = folder_.File("shared.img");
  Start(MasterOn(image), 0);
  // Both opens happen in this one process, so the lock must also conflict between two descriptors
  // of the same process. A classic record lock would not.
  const std::string error = Refusal(MasterOn(image));
  EXPECT_NE(error.find("shared.img is in use by another program (locked)"), std::string::npos)
      << error;
}

TEST_F(EmuImageTest, ImageLockedByAnotherProgramIsRefused) {
  const std::string image = folder_.File("other.img");
  MakeFile(image, 10 * 1024 * 1024);
  const int fd = open(image.c_str(), O_RDONLY);
  // A shared lock through a read-only descriptor is enough to cause the refusal: the other program
  // need not be writing.
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_NE(Refusal(MasterOn(image)).find("locked"), std::string::npos);
  close(fd);
  Start(MasterOn(image), 0);  // free again
}

// The kind of lock a virtual machine takes: a shared open file description
// lock on a few bytes, and a classic record lock of another process.
TEST_F(EmuImageTest, ImageWithARecordLockOfAnotherProgramIsRefused) {
  const std::string image = folder_.File("vm.img");
  MakeFile(image, 10 * 1024 * 1024);
  for (int command : {F_OFD_SETLK, F_SETLK}) {
    const int fd = open(image.c_str(), O_RDONLY);
    // The braces zero every field. Open file description locks require l_pid to be 0, or fcntl
    // fails with EINVAL.
    struct flock bytes {};
    bytes.l_type = F_RDLCK;
    bytes.l_whence = SEEK_SET;
    // One byte away from the start of the file is locked, so a check of byte 0 alone would miss
    // it.
    bytes.l_start = 100;
    bytes.l_len = 1;
    // A classic lock of this process would not conflict with its own: it is
    // taken by a child that keeps it until told to go.
    int locked[2], go[2];
    // The child reports over "locked" that it holds the lock; the parent lets it go over "go".
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = -1;
    if (command == F_SETLK) {
      child = fork();
      if (child == 0) {
        char byte;
        // The order matters: take the lock, report it, then block in read so that the process, and
        // with it the lock, stays alive.
        const bool ok = fcntl(fd, F_SETLK, &bytes) == 0 && write(locked[1], "l", 1) == 1 &&
                        read(go[0], &byte, 1) >= 0;
        _exit(ok ? 0 : 1);
      }
      char byte;
      // Waits until the lock is really held; otherwise the refusal below would depend on which
      // process runs first.
      ASSERT_EQ(read(locked[0], &byte, 1), 1);
    } else {
      // This lock belongs to the open file description, not the process, so it conflicts with the
      // emulation's own descriptor without a child.
      ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &bytes), 0);
    }
    EXPECT_NE(Refusal(MasterOn(image)).find("in use by another program (locked)"),
              std::string::npos)
        << command;
    if (child > 0) {
      ASSERT_EQ(write(go[1], "g", 1), 1);
      // A classic lock ends with its process, so the child must be gone before the image is opened
      // again.
      waitpid(child, nullptr, 0);
    }
    // Closing fd drops the first round's lock. If it stayed, the second round would be refused for
    // the wrong reason.
    for (int end : {locked[0], locked[1], go[0], go[1], fd}) close(end);
  }
  Start(MasterOn(image), 0);  // free again
}

// The mode bits decide, whoever runs the tests (root included).
TEST_F(EmuImageTest, ImageWithoutWritePermissionIsRefusedUntouched) {
  const std::string image = folder_.File("ro.img");
  MakeFile(image, 10 * 1024 * 1024);
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  EXPECT_NE(Refusal(MasterOn(image)).find("ro.img is write-protected (mode 0444); refused"),
            std::string::npos);
  ASSERT_EQ(chmod(image.c_str(), 0244), 0);
  Start(MasterOn(image), 0);
}

TEST_F(EmuImageTest, LockIsReleasedWhenTheEmulationEnds) {
  const std::string image = folder_.File("again.img");
  Start(MasterOn(image), 0);
  Detach();
  Start(MasterOn(image), 0);
}

TEST_F(EmuImageTest, SameImageForTwoDrivesIsRefused) {
  EmulationConfig config = MasterOn(folder_.File("twice.img"));
  // The expected text names the double use, not a lock, so the refusal must be told apart from an
  // image held by another program.
  config.Drives.push_back(EmulatedDrive("slave", folder_.File("twice.img")));
  EXPECT_NE(Refusal(config).find("given for two drives"), std::string::npos);
}

TEST_F(EmuImageTest, ImageOfTheWrongSizeIsRefusedAndLeftUntouched) {
  const std::string image = folder_.File("odd.img");
  MakeFile(image, 1000 * 512);
  // 320/2/32 needs 20480 sectors and the file has 1000.
  const std::string error = Refusal(MasterOn(image, 320, 2, 32));
  EXPECT_NE(error.find("odd.img holds 512000 bytes, but geometry 320/2/32 needs at least 10485760 "
                       "bytes in whole 512-byte sectors; refused"),
            std::string::npos)
      << error;
  struct stat info {};
  ASSERT_EQ(stat(image.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 1000 * 512);
  // The mark from MakeFile is still there, so the refusal neither resized nor overwrote the file.
  EXPECT_EQ(FileBytes(image, 0, 1)[0], 0x42);
}

TEST_F(EmuImageTest, DefaultImageOfTheWrongSizeIsRefused) {
  const std::string image = folder_.File("vata/default.img");
  std::filesystem::create_directories(folder_.File("vata"));
  MakeFile(image, 5 * 1024 * 1024);
  EmulationConfig config;
  config.DefaultImagePath = image;
  EXPECT_NE(Refusal(config).find("refused"), std::string::npos);
}

TEST_F(EmuImageTest, OnlyRegularFilesAreImages) {
  EXPECT_NE(Refusal(MasterOn(folder_.File(""))).find("not a regular file"), std::string::npos);
  const std::string fifo = folder_.File("fifo");
  // Opening a FIFO can wait for its other end, so this case also shows that the refusal comes
  // without hanging.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(Refusal(MasterOn(fifo)).find("not a regular file"), std::string::npos);
}

struct SizeCase {
  uint64_t Bytes;
  bool Accepted;
  // Read only when Accepted is true. A fourth value gives the sectors reached by LBA when they
  // exceed cylinders * heads * sectors.
  Geometry Expected;
};

class EmuImageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EmuImageSizeTest, GeometryFollowsFromTheSizeOnlyByTheDocumentedRule) {
  Geometry g;
  ASSERT_EQ(GeometryFromImageSize(GetParam().Bytes, g), GetParam().Accepted);
  if (GetParam().Accepted) {
    EXPECT_EQ(g.Cylinders, GetParam().Expected.Cylinders);
    EXPECT_EQ(g.Heads, GetParam().Expected.Heads);
    EXPECT_EQ(g.Sectors, GetParam().Expected.Sectors);
    EXPECT_EQ(g.LbaSectors(), GetParam().Expected.LbaSectors());
  }
}

// Accepted are 10485760 bytes, whole cylinders of 16 * 63 = 1008 sectors, and any whole number of
// sectors beyond 16383 cylinders. 20 MiB is 40960 sectors, 40 cylinders and 640 over, so it is
// refused. 2 TiB is 4294967296 sectors, one more than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EmuImageSizeTest,
    ::testing::Values(SizeCase{10485760, true, {320, 2, 32}},
                      SizeCase{16ull * 63 * 512, true, {1, 16, 63}},
                      SizeCase{1024ull * 16 * 63 * 512, true, {1024, 16, 63}},
                      // Beyond 16383/16/63 a card of exactly the image's
                      // sectors, reached by LBA, whatever their number.
                      SizeCase{16383ull * 16 * 63 * 512, true, {16383, 16, 63}},
                      SizeCase{(16383ull * 16 * 63 + 1) * 512, true, {16383, 16, 63, 16514065}},
                      SizeCase{65535ull * 16 * 63 * 512, true, {16383, 16, 63, 66059280}},
                      SizeCase{16ull << 30, true, {16383, 16, 63, 33554432}},
                      SizeCase{2ull << 40, true, {16383, 16, 63, 4294967296}},
                      SizeCase{(2ull << 40) + 511, false, {}}, SizeCase{0, false, {}},
                      SizeCase{511, false, {}}, SizeCase{10485760 + 512, false, {}},
                      SizeCase{20 * 1024 * 1024, false, {}}));

// Whatever its size, an image without a geometry that its size does not give
// is refused with a geometry its sectors hold, or the reason none fits.
TEST(EmuImageAdviceTest, EverySizeGetsAGeometryOrAReason) {
  // The advice rounds down to what the sectors fill. 1 GiB is 2097152 sectors: 2080 cylinders of
  // 1008 with 512 left over, hence the LBA remark. 1000 sectors do not fill one such cylinder, so
  // the heads shrink: 1000 / 63 gives 15. 126 sectors fit 1/2/63 exactly and get no remark.
  const std::pair<uint64_t, std::string> cases[] = {
      {1ull << 30,
       "which gives no geometry; name one with geometry=C/H/S, such as geometry=2080/16/63 (the "
       "sectors beyond it are reached by LBA)"},
      {20ull * 1024 * 1024,
       "which gives no geometry; name one with geometry=C/H/S, such as geometry=40/16/63 (the "
       "sectors beyond it are reached by LBA)"},
      {1000 * 512,
       "which gives no geometry; name one with geometry=C/H/S, such as geometry=1/15/63 (the "
       "sectors beyond it are reached by LBA)"},
      {512, "which gives no geometry; name one with geometry=C/H/S, such as geometry=1/1/1"},
      {63 * 2 * 512,
       "which gives no geometry; name one with geometry=C/H/S, such as geometry=1/2/63"},
      {0, "which holds no sector and fits no geometry"},
      {10485760 + 1, "which is no whole number of 512-byte sectors and fits no geometry"},
  };
  for (const auto& [bytes, advice] : cases) EXPECT_EQ(ImageSizeAdvice(bytes), advice) << bytes;
}

TEST_F(EmuImageTest, ImageWithoutAGeometryIsRefusedWithOne) {
  const std::string image = folder_.File("gib.img");
  MakeFile(image, 1ull << 30);
  const std::string error = Refusal(MasterOn(image));
  EXPECT_NE(error.find("gib.img holds 1073741824 bytes, which gives no geometry; name one with "
                       "geometry=C/H/S, such as geometry=2080/16/63"),
            std::string::npos)
      << error;
}

TEST_F(EmuImageTest, ImageWhoseSizeGivesAGeometryOpensWithoutOne) {
  const std::string image = folder_.File("sized.img");
  MakeFile(image, 100LL * 16 * 63 * 512);
  Start(MasterOn(image), 0);
  const std::vector<uint16_t> w = Identify(0);
  // IDENTIFY words 1, 3 and 6 hold cylinders, heads and sectors per track; the file is exactly 100
  // cylinders of 1008 sectors.
  EXPECT_EQ(w[1], 100);
  EXPECT_EQ(w[3], 16);
  EXPECT_EQ(w[6], 63);
}

TEST_F(EmuImageTest, ImageWhoseSizeGivesNoGeometryAsksForOne) {
  const std::string image = folder_.File("unknown.img");
  // 12345 sectors are 12 cylinders of 1008 with 249 left over, and too few for the rule that takes
  // any whole number of sectors.
  MakeFile(image, 12345 * 512);
  EXPECT_NE(Refusal(MasterOn(image)).find("name one with geometry=C/H/S"), std::string::npos);
}

}  // namespace
}  // namespace emutest
