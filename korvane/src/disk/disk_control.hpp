#pragma once
// The host's disk-control interface: the images are the disk sides of the
// loaded Disk System image, which the player ejects, picks and inserts.

#include <libretro.h>

namespace korvane {

// The ten callbacks in the order of the extended interface; a host that only
// knows the older one uses the first seven.
extern const retro_disk_control_ext_callback kDiskControlCallbacks;

}  // namespace korvane
