// Fixed facts about the product that more than one window shows or uses.
#pragma once

namespace tarven {

// Caption of every message box and the text of every page window.
inline constexpr const char* kProductCaption = "Tarvenholtix DBF Repair v2.0";

// The compiled help, installed beside the executable.
inline constexpr const char* kHelpFileName = "Tarvenholtix DBF Repair.chm";

// Name the toolkit files settings under; the program itself stores nothing.
inline constexpr const char* kRegistryKeyName = "TarvenDBFRepairv2.0";

}  // namespace tarven
