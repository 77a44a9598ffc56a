// Fixed facts about the product that more than one window shows or uses.
#pragma once

namespace tarven {

// Caption of every message box and the text of every page window.
inline constexpr const char* kProductCaption = "Tarvenholtix DBF Repair v2.0";

// The project's version (CMake's PROJECT_VERSION), as --version prints it.
inline constexpr const char* kProductVersion = TARVEN_PROJECT_VERSION;

// The installed program's name, and its folder under the data directory.
inline constexpr const char* kExecutableName = "tarvenholtix-dbf-repair";

// The desktop entry's name without ".desktop", also the AppStream id (set in
// cmake/ProductIdentity.cmake): the desktop shell matches the running
// program's windows to the entry by it.
inline constexpr const char* kDesktopFileId = TARVEN_DESKTOP_FILE_ID;

// The compiled help: beside the executable in the build tree, in the
// program's data folder (share/tarvenholtix-dbf-repair) when installed.
inline constexpr const char* kHelpFileName = "Tarvenholtix DBF Repair.chm";

// Name the toolkit files settings under; the program itself stores nothing.
inline constexpr const char* kRegistryKeyName = "TarvenDBFRepairv2.0";

}  // namespace tarven
