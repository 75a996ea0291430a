# End-to-end tests through the real window, driven by WebKitWebDriver under
# Xvfb. Included from tests/CMakeLists.txt; needs the shell's targets.
if(NOT TARGET tessarine-automation)
  return()
endif()

find_program(XVFB_RUN xvfb-run)
find_program(NODE node)
find_program(WEBKIT_WEBDRIVER WebKitWebDriver)
if(NOT XVFB_RUN OR NOT NODE OR NOT WEBKIT_WEBDRIVER)
  message(STATUS "End-to-end tests skipped: they need xvfb-run, node and WebKitWebDriver")
  return()
endif()

# --- The page's flows (node:test files tests/e2e/*.test.mjs) ----------------
# One WebKitWebDriver per test file, one launcher window per case, each case
# with its own HOME. RESOURCE_LOCK keeps two xvfb-run -a from racing for one
# display number.
add_test(NAME e2e_page_flows
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x1024x24"
          "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_LIST_DIR}/")
set_tests_properties(e2e_page_flows PROPERTIES
  LABELS e2e
  TIMEOUT 600
  RESOURCE_LOCK xvfb
  ENVIRONMENT "TESSARINE_AUTOMATION_EXE=$<TARGET_FILE:tessarine-automation>;TESSARINE_EXE=$<TARGET_FILE:tessarine>;TESSARINE_WEBDRIVER=${WEBKIT_WEBDRIVER}")
