# Installing Tessivo on a Linux desktop: the desktop entry, the icon in SVG and PNG sizes, the
# documentation Debian asks for, and the Debian package CPack builds from all of it.

include(GNUInstallDirs)

set(TESSIVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${TESSIVO_PACKAGING_DIR}/tessivo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TESSIVO_PACKAGING_DIR}/tessivo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNGs are rendered from the SVG by packaging/render_icons.sh and kept in the tree, so
# building the package needs no SVG renderer.
foreach(size IN ITEMS 16 32 48 64 128 256)
  install(FILES ${TESSIVO_PACKAGING_DIR}/icons/tessivo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tessivo.png)
endforeach()

# Debian wants the changelog and the manual page compressed with gzip -9n (no name, no time
# stamp, so the package is reproducible).
function(tessivo_gzip source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()
set(TESSIVO_GZIP_DIR ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${TESSIVO_GZIP_DIR})
tessivo_gzip(${TESSIVO_PACKAGING_DIR}/changelog ${TESSIVO_GZIP_DIR}/changelog.gz)
tessivo_gzip(${TESSIVO_PACKAGING_DIR}/tessivo.1 ${TESSIVO_GZIP_DIR}/tessivo.1.gz)
install(FILES ${TESSIVO_PACKAGING_DIR}/copyright ${TESSIVO_GZIP_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessivo)
install(FILES ${TESSIVO_GZIP_DIR}/tessivo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(TESSIVO_MAINTAINER "Tessivo developers <tessivo-dev@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessivo)
set(CPACK_PACKAGE_VENDOR "Tessivo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change text in many files at once, in a Chinese window")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessivo is a desktop tool with a Chinese interface for changing text in
many files at once. Point it at a folder or drop files onto its window,
narrow the targets by file type and file name, preview where a keyword
occurs, then replace it, delete it, or add a text at the start or the end
of every selected file.

It reads plain-text files in whatever encoding they use (GBK and GB18030
included) and DOCX documents. Every changed file is written as a copy into
an export folder that mirrors the source tree; the sources are never
modified.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSIVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps turns the libraries the program links against (Tcl/Tk, uchardet, ICU, libzip,
# pugixml) into dependencies. tkdnd is loaded by Tcl at run time, so no linker sees it; xdg-open
# hands files to the desktop; the CJK font makes the Chinese labels readable.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tkdnd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils")
include(CPack)

# The package test builds its own release tree beside this build and checks the .deb in it.
if(TESSIVO_BUILD_TESTS)
  add_test(NAME package.deb_contents
           COMMAND ${TESSIVO_PACKAGING_DIR}/check_deb.sh ${PROJECT_BINARY_DIR}/package-release
                   ${PROJECT_VERSION})
  set_tests_properties(package.deb_contents PROPERTIES TIMEOUT 1800)
endif()
