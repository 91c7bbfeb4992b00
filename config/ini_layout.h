// ini_layout.h: every file name, section, key and format of Emulator.ini, defined once.
#pragma once

#include "config/own_keys.h"

namespace velmor::config {

inline constexpr char kIniFileName[] = "Emulator.ini";
inline constexpr char kDrvFolderName[] = "drv";

// Catalog sections and the formats that form per-name sections.
inline constexpr char kArchSection[] = "arch";
inline constexpr char kTargetFormat[] = "%s_target";
inline constexpr char kNameListFormat[] = "%s_name";
inline constexpr char kCpuFormat[] = "%s_cpu";
inline constexpr char kDefaultFormat[] = "%s_default";
inline constexpr char kDefaultArch[] = "arm";
inline constexpr char kMemTypeSection[] = "mem_type";
inline constexpr char kUnitSizeFormat[] = "%s_sz";
inline constexpr char kUnitSizeKey[] = "sz";
inline constexpr char kSerialTypeSection[] = "serial_type";
inline constexpr char kPeriTypeSection[] = "peri_type";
inline constexpr char kTapVersionSection[] = "tap_version";
inline constexpr char kQemuFormat[] = "%s_qemu";
inline constexpr char kExecKey[] = "exec";
inline constexpr char kTitleKey[] = "title";
inline constexpr char kImgToolSection[] = "qemu_img_tool";
inline constexpr char kImgToolKey[] = "tool";
inline constexpr char kTapDefaultSection[] = "tap_default";
inline constexpr char kTapDefaultNameKey[] = "name";
inline constexpr char kTapDefaultName[] = "Tap0";
inline constexpr char kTapDefaultVerKey[] = "ver";
inline constexpr char kTapDefaultIpKey[] = "ip";
inline constexpr char kTapDefaultMaskKey[] = "mask";
inline constexpr char kSerialParamSection[] = "serial_param";
inline constexpr char kSerialParamKey[] = "param";
inline constexpr char kPeriParamSection[] = "peri_param";
inline constexpr char kTapRefreshSection[] = "tap_refresh";
inline constexpr char kTapRenameSection[] = "tap_rename";
inline constexpr char kToolExecKey[] = "exec";
inline constexpr char kToolParamKey[] = "param";

// What the argument of a section name formed by the catalog is taken from.
enum class FormedFrom {
  kArchitecture,  // each value of [arch]
  kMachine,       // each target's machine name (the text before "(") of every architecture
  kUnit,          // each value of [mem_type]
};
struct FormedSection {
  const char* format;
  FormedFrom from;
};

// Every section name the catalog forms; with the fixed sections below (and the install section
// that [tap_default] names) none of them is ever a configuration's name.
inline constexpr FormedSection kFormedSections[] = {
    {kTargetFormat, FormedFrom::kArchitecture}, {kNameListFormat, FormedFrom::kArchitecture},
    {kCpuFormat, FormedFrom::kArchitecture},    {kDefaultFormat, FormedFrom::kArchitecture},
    {kQemuFormat, FormedFrom::kArchitecture},   {kCpuFormat, FormedFrom::kMachine},
    {kUnitSizeFormat, FormedFrom::kUnit},
};
inline constexpr const char* kFixedSections[] = {
    kArchSection,       kMemTypeSection,    kSerialTypeSection, kPeriTypeSection,
    kTapVersionSection, kImgToolSection,    kTapDefaultSection, kSerialParamSection,
    kPeriParamSection,  kTapRefreshSection, kTapRenameSection,
};

// Keys of a configuration section (and of an architecture's default section), in the order
// in which a save writes them.
inline constexpr char kTargetKey[] = "target";
inline constexpr char kArchKey[] = "arch";
inline constexpr char kCpuKey[] = "cpu";
inline constexpr char kMemSzKey[] = "memsz";
inline constexpr char kMemTypeKey[] = "memtype";
inline constexpr char kTapKey[] = "tap";
inline constexpr char kDisplayKey[] = "display";
inline constexpr char kSdSzKey[] = "sd_sz";
inline constexpr char kSdMemTypeKey[] = "sd_memtype";
inline constexpr char kSdFileKey[] = "sd_file";
inline constexpr char kHdSzKey[] = "hd_sz";
inline constexpr char kHdMemTypeKey[] = "hd_memtype";
inline constexpr char kHdFileKey[] = "hd_file";
inline constexpr char kESerKey[] = "eSer";
inline constexpr char kSerTypeKey[] = "ser_type";
inline constexpr char kSerParamKey[] = "ser_param";
inline constexpr char kPeriNumKey[] = "peri_num";
inline constexpr char kPeriKeyFormat[] = "peri%d";
inline constexpr char kPeriParamKeyFormat[] = "peri_param%d";
inline constexpr char kOsKey[] = "os";
inline constexpr char kInitrdKey[] = "initrd";
inline constexpr char kKnlCmdKey[] = "knlcmd";

// The keys of a configuration section that the record does not carry are in own_keys.h.

// Optional catalog section: a machine name as key, the QEMU model of its network card as value;
// it goes before the exports' own table of machine facts.
inline constexpr char kNicModelSection[] = "nic_model";

inline constexpr unsigned kDisplayDefault = 1;
inline constexpr unsigned kMaxPeripheralSlots = 16;

}  // namespace velmor::config
