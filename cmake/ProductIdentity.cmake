# The names the installed program is known by on the desktop, shared by the
# code (compile definitions), the install rules and the Debian package.
include(GNUInstallDirs)

# Reverse-DNS id: the desktop entry's file name, the AppStream component id
# and the icon's name; the running program announces it to the desktop.
set(TARVEN_DESKTOP_FILE_ID com.tarvenholtix.DbfRepair)
# The program's folder under the data directory (share/<this>), which holds its help.
set(TARVEN_DATA_FOLDER tarvenholtix-dbf-repair)
# The date of this version's release, for the AppStream release entry and the
# Debian changelog; set it with each new project version.
set(TARVEN_RELEASE_DATE 2026-12-14)

# Where the program finds its data folder from its own folder, so that an
# installation moved elsewhere as a whole still finds its help.
file(RELATIVE_PATH TARVEN_DATA_FROM_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/${TARVEN_DATA_FOLDER}")
