# The Windows build: its libraries, a GUI-subsystem program with its manifest and icon, and the
# layout the program and the tests run in. With TESSIVO_WINDOWS_PREFIX (the folder
# scripts/windows_deps.sh printed) the layout is tessivo.exe with Tcl's and Tk's DLLs beside it
# and their script libraries under lib/; without it the libraries are the build environment's.

# Every executable lands in the top of the build folder, next to the DLLs and lib/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(TESSIVO_DLLS)

if(TESSIVO_WINDOWS_PREFIX)
  # Cross-compiled on Debian: Tcl and Tk are DLLs, everything else is static.
  set(TESSIVO_DEPS ${TESSIVO_WINDOWS_PREFIX})
  # One static program: no libstdc++, libgcc or winpthread DLL to ship; stripped when released.
  add_link_options(-static $<$<CONFIG:Release>:-s>)

  function(tessivo_find_library variable)
    find_library(${variable} NAMES ${ARGN} PATHS ${TESSIVO_DEPS}/lib NO_DEFAULT_PATH REQUIRED)
  endfunction()
  tessivo_find_library(TESSIVO_TCL_LIB tcl86)
  tessivo_find_library(TESSIVO_TK_LIB tk86)
  tessivo_find_library(TESSIVO_ICUIN_LIB sicuin)
  tessivo_find_library(TESSIVO_ICUUC_LIB sicuuc)
  tessivo_find_library(TESSIVO_ICUDT_LIB sicudt)
  tessivo_find_library(TESSIVO_UCHARDET_LIB uchardet)
  tessivo_find_library(TESSIVO_ZIP_LIB zip)
  tessivo_find_library(TESSIVO_Z_LIB z)

  target_include_directories(tessivo_engine_deps SYSTEM INTERFACE ${TESSIVO_DEPS}/include)
  # ICU is linked statically; its headers must not ask for DLL imports.
  target_compile_definitions(tessivo_engine_deps INTERFACE U_STATIC_IMPLEMENTATION)
  target_link_libraries(tessivo_engine_deps INTERFACE
    ${TESSIVO_UCHARDET_LIB} ${TESSIVO_ZIP_LIB} ${TESSIVO_Z_LIB} ${TESSIVO_ICUIN_LIB}
    ${TESSIVO_ICUUC_LIB} ${TESSIVO_ICUDT_LIB} advapi32)
  target_link_libraries(tessivo_tk_deps INTERFACE ${TESSIVO_TK_LIB} ${TESSIVO_TCL_LIB})

  # The runtime layout inside the build folder, so the programs and tests run from there.
  set(TESSIVO_DLLS ${TESSIVO_DEPS}/bin/tcl86.dll ${TESSIVO_DEPS}/bin/tk86.dll
                   ${TESSIVO_DEPS}/bin/zlib1.dll)
  file(COPY ${TESSIVO_DLLS} DESTINATION ${PROJECT_BINARY_DIR})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  foreach(library IN ITEMS tcl8.6 tk8.6 tcl8)
    file(CREATE_LINK ${TESSIVO_DEPS}/lib/${library} ${PROJECT_BINARY_DIR}/lib/${library} SYMBOLIC)
  endforeach()
else()
  # Built natively (MSYS2): the environment's own libraries, found by pkg-config; Tcl finds
  # its script library beside its own DLL.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TCLTK REQUIRED IMPORTED_TARGET tcl tk)
  pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_link_libraries(tessivo_engine_deps INTERFACE PkgConfig::UCHARDET PkgConfig::ICU
                                                      PkgConfig::LIBZIP)
  target_link_libraries(tessivo_tk_deps INTERFACE PkgConfig::TCLTK)
endif()
target_link_libraries(tessivo_tk_deps INTERFACE ole32 shell32 uuid)

set(TESSIVO_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)

# tessivo.ico holds the PNGs packaging/render_icons.sh drew from tessivo.svg.
set(TESSIVO_ICON ${PROJECT_BINARY_DIR}/tessivo.ico)
set(TESSIVO_ICON_PNGS)
foreach(size IN ITEMS 16 32 48 64 128 256)
  list(APPEND TESSIVO_ICON_PNGS ${PROJECT_SOURCE_DIR}/packaging/icons/tessivo-${size}.png)
endforeach()
add_custom_command(OUTPUT ${TESSIVO_ICON}
                   COMMAND python3 ${TESSIVO_WINDOWS_DIR}/make_ico.py ${TESSIVO_ICON}
                           ${TESSIVO_ICON_PNGS}
                   DEPENDS ${TESSIVO_WINDOWS_DIR}/make_ico.py ${TESSIVO_ICON_PNGS} VERBATIM)

# The program: GUI subsystem (no console window), manifest, icon and version resource.
function(tessivo_windows_program target)
  set(TESSIVO_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  configure_file(${TESSIVO_WINDOWS_DIR}/tessivo.rc.in ${PROJECT_BINARY_DIR}/tessivo.rc @ONLY)
  configure_file(${TESSIVO_WINDOWS_DIR}/tessivo.exe.manifest.in
                 ${PROJECT_BINARY_DIR}/tessivo.exe.manifest @ONLY)
  set_source_files_properties(${PROJECT_BINARY_DIR}/tessivo.rc PROPERTIES
                              OBJECT_DEPENDS "${TESSIVO_ICON};${PROJECT_BINARY_DIR}/tessivo.exe.manifest")
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/tessivo.rc)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)

  install(TARGETS ${target} RUNTIME DESTINATION .)
  install(FILES ${TESSIVO_ICON} DESTINATION .)
  if(TESSIVO_WINDOWS_PREFIX)
    install(FILES ${TESSIVO_DLLS} DESTINATION .)
    install(DIRECTORY ${TESSIVO_DEPS}/lib/tcl8.6 ${TESSIVO_DEPS}/lib/tcl8 DESTINATION lib
            PATTERN "*.a" EXCLUDE)
    install(DIRECTORY ${TESSIVO_DEPS}/lib/tk8.6 DESTINATION lib PATTERN demos EXCLUDE
            PATTERN "*.a" EXCLUDE)
  endif()
endfunction()
