# The brain page: its main.js and three.js bundled into one ES module by
# esbuild, from the npm packages package-lock.json pins (scripts/setup
# installs them). The shared bridge.js stays a module of its own.
set(BRAIN_PAGE_DIR "${PROJECT_SOURCE_DIR}/ui/brain")
set(BRAIN_PAGE_BUNDLE "${CMAKE_BINARY_DIR}/ui-brain/main.js")
set(BRAIN_PAGE_ESBUILD "${BRAIN_PAGE_DIR}/node_modules/.bin/esbuild")
if(NOT EXISTS "${BRAIN_PAGE_ESBUILD}")
  message(STATUS "The brain page isn't bundled: run scripts/setup for its npm packages")
  return()
endif()
add_custom_command(OUTPUT "${BRAIN_PAGE_BUNDLE}"
  COMMAND "${BRAIN_PAGE_ESBUILD}" main.js --bundle --format=esm --target=es2020 --minify
          --external:../bridge.js --log-level=warning "--outfile=${BRAIN_PAGE_BUNDLE}"
  WORKING_DIRECTORY "${BRAIN_PAGE_DIR}"
  DEPENDS "${BRAIN_PAGE_DIR}/main.js" "${BRAIN_PAGE_DIR}/package-lock.json"
  COMMENT "Bundling the brain page")
add_custom_target(tessarine_brain_page ALL DEPENDS "${BRAIN_PAGE_BUNDLE}")
