# The Debian package of both programs, built by CPack (scripts/package):
#   cpack --config <build>/CPackConfig.cmake -B <folder>
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that what the build writes
# into its files (the manual page) names the package's places.
include(GNUInstallDirs)

set(TARVEN_PACKAGE_NAME tarvenholtix-dbf-repair)
set(TARVEN_PACKAGE_MAINTAINER "Tarvenholtix DBF Repair maintainers <maintainers@tarvenholtix.com>"
    CACHE STRING "The Debian package's Maintainer field")

# Debian's documentation of the package: its copyright, its changelog
# (gzip -9n, as lintian wants it) and lintian's accepted findings.
set(debian_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TARVEN_PACKAGE_NAME})
set(debian_stage ${PROJECT_BINARY_DIR}/debian)
# The changelog's date (RFC 2822) from the release date: fixed, so the
# package's files do not change from one build to the next.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" release_date "${TARVEN_RELEASE_DATE}")
math(EXPR release_year "${CMAKE_MATCH_1}")
math(EXPR release_month "${CMAKE_MATCH_2}")
math(EXPR release_day "${CMAKE_MATCH_3}")
# Sakamoto's day of the week (0 = Sunday).
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR month_index "${release_month} - 1")
list(GET month_offsets ${month_index} month_offset)
set(weekday_year ${release_year})
if(release_month LESS 3)
  math(EXPR weekday_year "${release_year} - 1")
endif()
math(EXPR weekday "(${weekday_year} + ${weekday_year} / 4 - ${weekday_year} / 100 + ${weekday_year} / 400 + ${month_offset} + ${release_day}) % 7")
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekday_names ${weekday} weekday_name)
list(GET month_names ${month_index} month_name)
if(release_day LESS 10)
  set(release_day "0${release_day}")
endif()
set(TARVEN_CHANGELOG_DATE "${weekday_name}, ${release_day} ${month_name} ${release_year} 00:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/res/debian/copyright ${debian_stage}/copyright COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${debian_stage}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/res/debian/lintian-overrides ${debian_stage}/lintian-overrides COPYONLY)
# CMake's own tar would stamp the archive; gzip -n does not.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(
  OUTPUT ${debian_stage}/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nkf ${debian_stage}/changelog
  DEPENDS ${debian_stage}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(tarvenholtix_debian_changelog ALL DEPENDS ${debian_stage}/changelog.gz)
install(FILES ${debian_stage}/copyright ${debian_stage}/changelog.gz DESTINATION ${debian_doc_dir})
install(FILES ${debian_stage}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${TARVEN_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARVEN_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Tarvenholtix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARVEN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVEN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt, C++ and C runtime packages, read off the binaries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its platform plugin (xcb, wayland) at run time, not through the
# linker; xcb comes with libqt6gui6, which the line above brings.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(TARVEN_PRODUCT_WEB_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVEN_PRODUCT_WEB_PAGE}")
endif()
# The synopsis, and the extended description CPack puts below it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "salvage the records of damaged dBASE tables")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarvenholtix DBF Repair reads a damaged dBASE table (.dbf) and the memo file
beside it, works out a usable layout when the stored header is wrong, and
saves every record it can reach as a repaired dBASE table or as an Access
database. The damaged files are only read, never changed.

It reads dBASE III, IV and 7, Clipper, FoxPro 2.x and Visual FoxPro tables.
The package holds the wizard, tarvenholtix-dbf-repair, and the command-line
tool for scripts, dbfrepair.")
# Everything the install rules name goes into the one package.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
