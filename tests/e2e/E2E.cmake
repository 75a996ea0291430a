# End-to-end tests through the real window, driven by WebKitWebDriver under
# Xvfb. Included from tests/CMakeLists.txt; needs the shell's targets.
if(NOT TARGET tessarine-automation)
  return()
endif()

# --- The shipped window, started plainly (window_test.sh) -------------------
# Size, fixed size, centring, title, class, closing, two instances and the
# no-display failure; keeps its screenshot in the build folder.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME e2e_window
    COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x800x24"
            bash "${CMAKE_CURRENT_LIST_DIR}/window_test.sh"
            "$<TARGET_FILE:tessarine>" "${CMAKE_BINARY_DIR}/e2e-screenshots")
  # GTK keeps its caches to the end of the process: no leak report in sanitizer builds.
  set_tests_properties(e2e_window PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

find_program(NODE node)
find_program(WEBKIT_WEBDRIVER WebKitWebDriver)
if(NOT XVFB_RUN OR NOT NODE OR NOT WEBKIT_WEBDRIVER)
  message(STATUS "End-to-end tests skipped: they need xvfb-run, node and WebKitWebDriver")
  return()
endif()

# --- The page's flows (node:test files tests/e2e/*.test.mjs, run by run_all.sh) -
# One WebKitWebDriver per test file, one launcher window per case, each case
# with its own HOME. RESOURCE_LOCK keeps two xvfb-run -a from racing for one
# display number.
add_test(NAME e2e_page_flows
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x1024x24"
          bash "${CMAKE_CURRENT_LIST_DIR}/run_all.sh")
set_tests_properties(e2e_page_flows PROPERTIES
  LABELS e2e
  TIMEOUT 600
  RESOURCE_LOCK xvfb
  ENVIRONMENT "NODE=${NODE};TESSARINE_AUTOMATION_EXE=$<TARGET_FILE:tessarine-automation>;TESSARINE_EXE=$<TARGET_FILE:tessarine>;TESSARINE_WEBDRIVER=${WEBKIT_WEBDRIVER};CEREBRINE_AUTOMATION_EXE=$<TARGET_FILE:cerebrine-automation>")
