# Running the Windows build's programs on this Linux host under Wine. Every
# test program runs through the wine-run script of the build tree, with a Wine
# prefix of its own in the build tree (made once, before the first test
# program is built, since test discovery runs them), and the tests share one
# Wine server that the fixture starts before them and ends after them.

find_program(MORVALIN_WINE wine REQUIRED)
find_program(MORVALIN_WINEBOOT wineboot REQUIRED)
find_program(MORVALIN_WINESERVER wineserver REQUIRED)

set(MORVALIN_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(MORVALIN_WINE_TMP ${PROJECT_BINARY_DIR}/wine-tmp)
set(MORVALIN_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${MORVALIN_WINE_RUN} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVALIN_WINE_RUN})

add_custom_command(
  OUTPUT ${MORVALIN_WINE_PREFIX}/system.reg
  COMMAND ${MORVALIN_WINE_RUN} --make-prefix
  COMMENT "Making the Wine prefix"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS ${MORVALIN_WINE_PREFIX}/system.reg)

# Every test that runs a Windows program requires this fixture: the server,
# and drive M: mapped in the prefix onto a folder of the build tree (with a
# folder WORK on it) for the tests of a second drive.
set(MORVALIN_WINE_DRIVE_M ${PROJECT_BINARY_DIR}/wine-drive-m)
function(morvalin_wine_server_fixture)
  add_test(NAME Wine.MapDriveM
    COMMAND ${MORVALIN_WINE_RUN} --map-drive m ${MORVALIN_WINE_DRIVE_M})
  add_test(NAME Wine.StartServer COMMAND ${MORVALIN_WINE_RUN} --start-server)
  add_test(NAME Wine.StopServer COMMAND ${MORVALIN_WINE_RUN} --stop-server)
  set_tests_properties(Wine.MapDriveM Wine.StartServer PROPERTIES FIXTURES_SETUP wine_server)
  set_tests_properties(Wine.StartServer PROPERTIES DEPENDS Wine.MapDriveM)
  set_tests_properties(Wine.StopServer PROPERTIES FIXTURES_CLEANUP wine_server)
endfunction()
