# The desktop shell: GTK 3 and WebKitGTK 4.1. The shipped `tessarine` and the
# test-only `tessarine-automation` share everything but their start-up.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# The page's files, carried inside the executables.
set(TESSARINE_UI_FILES
  "${PROJECT_SOURCE_DIR}/ui/index.html"
  "${PROJECT_SOURCE_DIR}/ui/main.js"
  "${PROJECT_SOURCE_DIR}/ui/style.css"
  "${PROJECT_SOURCE_DIR}/ui/bridge.js")
tessarine_embed(tessarine_ui GROUP ui BASE "${PROJECT_SOURCE_DIR}/ui" FILES ${TESSARINE_UI_FILES})

# What needs no GTK is kept apart so it can be tested without a display.
add_library(tessarine_shell_logic STATIC
  src/shell/page_files.cpp
  src/shell/automation_options.cpp)
target_link_libraries(tessarine_shell_logic PUBLIC tessarine_core)

add_library(tessarine_shell STATIC
  src/shell/main_thread.cpp
  src/shell/folder_picker.cpp
  src/shell/page_view.cpp
  src/shell/page_channel.cpp
  src/shell/shell.cpp
  $<TARGET_OBJECTS:tessarine_ui>)
target_link_libraries(tessarine_shell PUBLIC tessarine_shell_logic PkgConfig::SHELL_DEPS)

add_executable(tessarine src/shell/main.cpp)
target_link_libraries(tessarine PRIVATE tessarine_shell)

add_executable(tessarine-automation src/shell/automation_main.cpp)
target_link_libraries(tessarine-automation PRIVATE tessarine_shell)

# Desktop integration; the automation build is never installed.
include(GNUInstallDirs)
install(TARGETS tessarine RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/app.tessarine.launcher.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/app.tessarine.launcher.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
