# Tests of the Windows program under Wine; the test preset "windows" gives them their own
# WINEPREFIX inside the build folder.

# Every Wine test starts from a prefix with the CJK font stand-ins, and connects to the one
# wineserver the setup leaves running (wine_prefix.sh says why) until the cleanup ends it.
add_test(NAME windows.wine_prefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh serve)
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
add_test(NAME windows.wine_prefix_end COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh end)
set_tests_properties(windows.wine_prefix_end PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)

# The real program, installed into a folder whose path holds Chinese characters and blanks,
# starts, shows its window and exits with 0 when the window is closed.
add_test(NAME windows.program_starts_and_closes
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/program_smoke_wine.sh ${PROJECT_BINARY_DIR})
set_tests_properties(windows.program_starts_and_closes PROPERTIES
                     FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK display TIMEOUT 180
                     SKIP_RETURN_CODE 77)

# The installer (scripts/package_windows.sh) installs silently for all users and for the current
# user, its shortcut starts the program, and the silent uninstall leaves nothing behind; the
# portable zip runs from a folder named with Chinese characters and blanks. Alt+F4 goes to the
# focused window, hence the display lock.
add_test(NAME windows.installer
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/installer_test.sh ${PROJECT_BINARY_DIR})
set_tests_properties(windows.installer PROPERTIES
                     RESOURCE_LOCK display TIMEOUT 600 SKIP_RETURN_CODE 77)

# --- The window tests' stand-in opener ------------------------------------------------------
# open_recorder writes the command line it was started with to "<itself>.args"; window_tests
# registers a copy of it as the shell's "open" command (tests/window/platform_helpers_win32_test.cpp)
# and finds it beside itself.
add_executable(open_recorder ${CMAKE_CURRENT_SOURCE_DIR}/window/open_recorder/open_recorder_win32.cpp)
set_target_properties(open_recorder PROPERTIES WIN32_EXECUTABLE TRUE)
tessivo_strict(open_recorder)
add_dependencies(window_tests open_recorder)
# --- end of the window tests' stand-in opener -----------------------------------------------
