# The manual, the install rules and the packages. Plain `cpack` in a build
# folder makes the package that fits the build: a Debian package from a
# Linux build, a ZIP from a Windows one.
include(GNUInstallDirs)

# The release date is written once, beside the release's notes in
# CHANGELOG.md; the manual's date and the Debian changelog take it from there,
# written by date(1) of the machine that builds, in English.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md quilbor_changelog)
string(REPLACE "." "\\." quilbor_version_pattern "${PROJECT_VERSION}")
if(quilbor_changelog MATCHES "\n## \\[${quilbor_version_pattern}\\] - ([0-9]+-[0-9]+-[0-9]+)")
  set(quilbor_release_day ${CMAKE_MATCH_1})
else()
  message(WARNING "CHANGELOG.md has no section for ${PROJECT_VERSION}: the manual and the Debian changelog take today's date")
  string(TIMESTAMP quilbor_release_day "%Y-%m-%d" UTC)
endif()
find_program(QUILBOR_DATE date REQUIRED)
foreach(quilbor_form IN ITEMS "MDOC;+%B %-d, %Y" "RFC2822;-R")
  list(GET quilbor_form 0 quilbor_name)
  list(GET quilbor_form 1 quilbor_format)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
    ${QUILBOR_DATE} -u -d ${quilbor_release_day} ${quilbor_format}
    OUTPUT_VARIABLE QUILBOR_RELEASE_DATE_${quilbor_name} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/doc/quilbor.1.in ${PROJECT_BINARY_DIR}/quilbor.1 @ONLY)

set(CPACK_PACKAGE_NAME quilbor)
set(CPACK_PACKAGE_VENDOR "The Quilbor developers")
set(CPACK_PACKAGE_CONTACT "The Quilbor developers <quilbor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch and extract byte ranges of container files from a script")
set(CPACK_PACKAGE_DESCRIPTION [=[Quilbor patches and extracts byte ranges of large container files, such
as game archives and disc images, as the lines of a script say: insert a
file at an offset, wipe a slot and refill it, fill a range with one byte,
extract a range into a file of its own, rip a raw picture with its
mip-map levels and put it back.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the machine that packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/")

# The examples, named once here; the scripts that copy and check them read
# the list from examples.txt in the build folder.
set(quilbor_example_names translate.qbs game.dat title_fr.txt greeting_fr.txt)
list(TRANSFORM quilbor_example_names PREPEND examples/ OUTPUT_VARIABLE quilbor_examples)
list(JOIN quilbor_example_names "\n" quilbor_example_lines)
file(WRITE ${PROJECT_BINARY_DIR}/examples.txt "${quilbor_example_lines}\n")

if(WIN32)
  # A Windows user unpacks the ZIP and finds the program with its READMEs and
  # examples in one folder.
  install(TARGETS quilbor RUNTIME DESTINATION . COMPONENT Program)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION . COMPONENT Documentation)
  install(FILES ${quilbor_examples} DESTINATION examples COMPONENT Documentation)
  # A quick start that Notepad opens, and the example run by a double
  # click, with the CR LF line ends of Windows.
  configure_file(doc/windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(doc/windows/apply-example.bat apply-example.bat @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/apply-example.bat
    DESTINATION . COMPONENT Documentation)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${PROJECT_BINARY_DIR} quilbor Program /
    ${PROJECT_BINARY_DIR} quilbor Documentation /)
else()
  install(TARGETS quilbor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Program)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Documentation)
  install(FILES ${quilbor_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT Documentation)
  install(FILES ${PROJECT_BINARY_DIR}/quilbor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT Manual)

  # What Debian's policy asks of a package beyond a plain install: the
  # manual compressed, a copyright file in Debian's format, and a Debian
  # changelog (this being a native package, under the name changelog.gz).
  # Only the Debian package installs them.
  set(quilbor_debian ${PROJECT_BINARY_DIR}/debian)
  file(MAKE_DIRECTORY ${quilbor_debian})

  file(READ ${PROJECT_SOURCE_DIR}/LICENSE quilbor_license)
  if(NOT quilbor_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no copyright line followed by the terms")
  endif()
  set(quilbor_copyright_holders ${CMAKE_MATCH_1})
  set(quilbor_license_terms ${CMAKE_MATCH_2})
  # Each line of the terms one space in, an empty one written as " .".
  string(REPLACE "\n\n" "\n.\n" quilbor_license_terms "${quilbor_license_terms}")
  string(REPLACE "\n" "\n " quilbor_license_terms " ${quilbor_license_terms}")
  file(CONFIGURE OUTPUT ${quilbor_debian}/copyright @ONLY CONTENT [=[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quilbor
Upstream-Contact: @CPACK_PACKAGE_CONTACT@

Files: *
Copyright: @quilbor_copyright_holders@
License: Expat
@quilbor_license_terms@
]=])

  file(CONFIGURE OUTPUT ${quilbor_debian}/changelog @ONLY CONTENT [=[
quilbor (@PROJECT_VERSION@) unstable; urgency=medium

  * Quilbor @PROJECT_VERSION@: what it brings is told in
    /usr/share/doc/quilbor/CHANGELOG.md.

 -- @CPACK_PACKAGE_CONTACT@  @QUILBOR_RELEASE_DATE_RFC2822@
]=])

  # -n: no name or time stamp inside, so that the same input packs the same.
  find_program(QUILBOR_GZIP gzip REQUIRED)
  foreach(quilbor_input IN ITEMS ${PROJECT_BINARY_DIR}/quilbor.1 ${quilbor_debian}/changelog)
    get_filename_component(quilbor_name ${quilbor_input} NAME)
    execute_process(COMMAND ${QUILBOR_GZIP} -9n -c ${quilbor_input}
      OUTPUT_FILE ${quilbor_debian}/${quilbor_name}.gz COMMAND_ERROR_IS_FATAL ANY)
  endforeach()

  install(FILES ${quilbor_debian}/quilbor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT Debian EXCLUDE_FROM_ALL)
  install(FILES ${quilbor_debian}/copyright ${quilbor_debian}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Debian EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    ${PROJECT_BINARY_DIR} quilbor Program /
    ${PROJECT_BINARY_DIR} quilbor Documentation /
    ${PROJECT_BINARY_DIR} quilbor Debian /)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Expect lines load libcrypto when they first make a digest, which
  # dpkg-shlibdeps does not see; Debian 13 names its package libssl3t64.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 | libssl3t64")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
