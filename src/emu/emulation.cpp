/*
 * Builds the emulated machine from a configuration: two IDE channels on a port bus, card sockets
 * behind the Socket Services substitute, and drives backed by image files. CreateEmulation checks
 * the counts, makes the Hardware object and fills it with the default card or the configured
 * drives. Each drive is opened, handed to Hardware, which owns it, and then attached to a channel
 * or a socket through a plain pointer. If a step fails, the images created so far are marked for
 * removal before the object is destroyed.
 */
#include "emu/emulation.h"

#include <set>

#include "emu/ata_device.h"
#include "emu/drive_location.h"
#include "emu/emulated_port_bus.h"
#include "emu/ide_channel.h"
#include "emu/identify_data.h"
#include "emu/pc_card.h"
#include "emu/socket_services_substitute.h"
#include "platform/files/file_checks.h"
#include "platform/files/own_folders.h"

namespace {

struct ChannelPorts {
  uint16_t TaskFile, Control, ControlCount;
};
// Indexed by DriveLocation::Channel. The primary channel claims 3F6h and 3F7h, the secondary only
// 376h, so 377h has no device and reads FFh.
constexpr ChannelPorts kChannelPorts[2] = {{0x1F0, 0x3F6, 2}, {0x170, 0x376, 1}};
constexpr int kMaxCount = 255;  // adapters and sockets are counted in 8-bit registers

class Hardware : public Emulation {
 public:
  explicit Hardware(const EmulationConfig& config)
      : driver_(config.SocketServicesInstalled, config.Adapters, config.SocketsPerAdapter) {
    // The bus keeps pointers into channels_, so a Hardware object must stay at the address where
    // it was built.
    for (int i = 0; i < 2; ++i) {
      bus_.Map(kChannelPorts[i].TaskFile, 8, &channels_[i].TaskFile);
      bus_.Map(kChannelPorts[i].Control, kChannelPorts[i].ControlCount, &channels_[i].Control);
    }
  }

  PortBus& Bus() override { return bus_; }
  SocketServicesDriver& Driver() override { return driver_; }
  void Flush() override {
    for (auto& device : devices_) device->Flush();
  }
  void DiscardCreatedImages() override {
    // This only marks the images; the files go when the devices that own them are destroyed.
    for (DiskImage* image : images_) image->DiscardIfCreated();
  }
  std::vector<std::pair<uint64_t, uint64_t>> ImageFiles() const override {
    std::vector<std::pair<uint64_t, uint64_t>> files;
    for (const DiskImage* image : images_) files.emplace_back(image->Device(), image->Inode());
    return files;
  }
  void AddImage(DiskImage* image) { images_.push_back(image); }

  // The returned pointer stays valid as devices_ grows, since the vector moves its unique_ptrs and
  // not the devices.
  AtaDevice* Add(std::unique_ptr<AtaDevice> device) {
    devices_.push_back(std::move(device));
    return devices_.back().get();
  }
  void PlaceOnChannel(AtaDevice* device, int channel) { channels_[channel].Bus.Attach(device); }
  // Adapters count from 0 and sockets from 1. The card only refers to the device; cards_ is
  // declared after devices_, so cards are destroyed before the devices they point to.
  void PlaceInSocket(AtaDevice* device, int adapter, int socket) {
    cards_.push_back(std::make_unique<PcCard>(device));
    driver_.InsertCard(adapter, socket, cards_.back().get());
  }

 private:
  EmulatedPortBus bus_;
  SocketServicesSubstitute driver_;
  IdeChannel channels_[2];
  std::vector<std::unique_ptr<AtaDevice>> devices_;
  std::vector<std::unique_ptr<PcCard>> cards_;
  std::vector<DiskImage*> images_;  // owned by the devices
};

// The image is opened first because that fills in the zero fields of geometry, which the settings,
// the 48-bit decision and the fault plan all use. The caller has to pass the returned device to
// Hardware::Add, since the image list already points into it.
std::unique_ptr<AtaDevice> OpenDrive(const EmulationConfig& config,
                                     const EmulatedDriveConfig& drive, int driveNumber,
                                     Hardware& hardware, std::string& error) {
  Geometry geometry{drive.Cylinders, drive.Heads, drive.Sectors};
  std::unique_ptr<DiskImage> image = DiskImage::Open(drive.ImagePath, geometry, error);
  if (image == nullptr) return nullptr;
  image->SetProblemReport(config.ReportProblem);
  AtaDeviceSettings settings;
  settings.Physical = geometry;
  settings.Lba48 = Lba48Wanted(drive, geometry);
  settings.DriveNumber = driveNumber;
  settings.LockKey = drive.LockKey;
  settings.Model = drive.Model.empty() ? kDefaultModel : drive.Model;
  settings.Serial = drive.Serial.empty() ? kDefaultSerial : drive.Serial;
  if (!drive.FaultsPath.empty() &&
      !LoadFaultPlan(drive.FaultsPath, geometry, settings.Faults, error)) {
    // The image is not in the hardware's list yet, so DiscardCreatedImages would not reach it; it
    // has to be marked here.
    image->DiscardIfCreated();
    return nullptr;
  }
  // Taken before the move below empties the pointer. The image object itself stays in place when
  // its ownership passes to the device.
  hardware.AddImage(image.get());
  return std::make_unique<AtaDevice>(std::move(image), std::move(settings));
}

bool AddDefaultCard(const EmulationConfig& config, Hardware& hardware, std::string& error) {
  EmulatedDriveConfig card;
  card.ImagePath = config.DefaultImagePath.empty() ? DefaultImagePath() : config.DefaultImagePath;
  // The geometry is given outright and not derived from the image: 320 x 2 x 32 = 20,480 sectors,
  // or 10 MiB.
  card.Cylinders = kDefaultGeometry.Cylinders;
  card.Heads = kDefaultGeometry.Heads;
  card.Sectors = kDefaultGeometry.Sectors;
  const std::string folder = FolderOf(card.ImagePath);
  // The folder has to exist before OpenDrive can create an image in it.
  if (const int failure = MakeOwnFolders(folder); failure != 0) {
    error =
        "cannot create the folder " + folder + " of the default image: " + FileErrorText(failure);
    return false;
  }
  std::unique_ptr<AtaDevice> device = OpenDrive(config, card, 0, hardware, error);
  if (device == nullptr) return false;
  // One drive with one task file, reached both ways.
  AtaDevice* shared = hardware.Add(std::move(device));
  hardware.PlaceOnChannel(shared, 0);
  // With no adapters or no sockets the card is reachable through the primary channel only.
  if (config.Adapters >= 1 && config.SocketsPerAdapter >= 1) hardware.PlaceInSocket(shared, 0, 1);
  return true;
}

// The checks on a drive come before its image is opened, so a drive refused by them leaves its
// file untouched. Drives added earlier stay in hardware, and CreateEmulation cleans up after them.
bool AddDrives(const EmulationConfig& config, Hardware& hardware, std::string& error) {
  std::set<std::string> locations, images;
  for (const EmulatedDriveConfig& drive : config.Drives) {
    DriveLocation where;
    if (!FindDriveLocation(drive.Location, where)) {
      error = "unknown drive location \"" + drive.Location + "\"";
      return false;
    }
    if (!locations.insert(drive.Location).second) {
      error = "two drives given for " + drive.Location;
      return false;
    }
    if (!images.insert(drive.ImagePath).second) {
      error = "image " + drive.ImagePath + " given for two drives";
      return false;
    }
    // Adapter counts from 0 and Socket from 1, hence >= for one and > for the other. Adapter 1
    // with socket 2 needs two adapters of two sockets, so the default single adapter is refused.
    if (where.InSocket &&
        (where.Adapter >= config.Adapters || where.Socket > config.SocketsPerAdapter)) {
      error = "drive " + drive.Location + " needs at least " + std::to_string(where.Adapter + 1) +
              " adapter(s) with " + std::to_string(where.Socket) + " socket(s)";
      return false;
    }
    // A card in a socket is always drive 0; on a channel the position chooses master or slave.
    std::unique_ptr<AtaDevice> device =
        OpenDrive(config, drive, where.InSocket ? 0 : where.Position, hardware, error);
    if (device == nullptr) return false;
    AtaDevice* placed = hardware.Add(std::move(device));
    if (where.InSocket) {
      hardware.PlaceInSocket(placed, where.Adapter, where.Socket);
    } else {
      hardware.PlaceOnChannel(placed, where.Channel);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Emulation> CreateEmulation(const EmulationConfig& config, std::string& error) {
  // Checked before Hardware is built, because its constructor passes both counts to the driver.
  // Zero is allowed.
  if (config.Adapters < 0 || config.Adapters > kMaxCount || config.SocketsPerAdapter < 0 ||
      config.SocketsPerAdapter > kMaxCount) {
    error = "adapter and socket counts must lie between 0 and " + std::to_string(kMaxCount);
    return nullptr;
  }
  auto hardware = std::make_unique<Hardware>(config);
  const bool ok = config.Drives.empty() ? AddDefaultCard(config, *hardware, error)
                                        : AddDrives(config, *hardware, error);
  if (!ok) {
    // Must come before the return, which destroys hardware and closes the images.
    hardware->DiscardCreatedImages();
    return nullptr;
  }
  return hardware;
}
