# Cerebrine's page: ui/brain/main.js and what it imports (three.js from
# ui/brain/node_modules, the shared ui/bridge.js) bundled by the esbuild that
# scripts/setup installs there, then embedded beside index.html and style.css.
set(BRAIN_UI "${PROJECT_SOURCE_DIR}/ui/brain")
set(BRAIN_ESBUILD "${BRAIN_UI}/node_modules/.bin/esbuild")
if(NOT EXISTS "${BRAIN_ESBUILD}")
  message(FATAL_ERROR "Cerebrine's page needs ${BRAIN_ESBUILD}: run scripts/setup first.")
endif()

set(BRAIN_PAGE_SOURCES
  "${BRAIN_UI}/main.js"
  "${BRAIN_UI}/page.js"
  "${BRAIN_UI}/graph_model.js"
  "${BRAIN_UI}/colour_groups.js"
  "${BRAIN_UI}/deadlines.js"
  "${BRAIN_UI}/pick_tree.js"
  "${BRAIN_UI}/timelapse.js"
  "${BRAIN_UI}/view_settings.js"
  "${BRAIN_UI}/scene.js"
  "${BRAIN_UI}/viewport.js"
  "${BRAIN_UI}/package-lock.json"
  "${PROJECT_SOURCE_DIR}/ui/bridge.js")

# tessarine_brain_bundle(<entry> <output> <extra sources>...)
function(tessarine_brain_bundle entry output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${BRAIN_ESBUILD}" "${entry}" --bundle --format=esm --minify
            --log-level=warning "--outfile=${output}"
    WORKING_DIRECTORY "${BRAIN_UI}"
    DEPENDS ${BRAIN_PAGE_SOURCES} ${ARGN}
    COMMENT "Bundling ${entry} of Cerebrine's page"
    VERBATIM)
endfunction()

set(BRAIN_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/page/brain.js")
tessarine_brain_bundle(main.js "${BRAIN_BUNDLE}")
# The benchmark's yardstick: the same page drawing one object per node.
set(BRAIN_PLAIN_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/plain-page/brain.js")
tessarine_brain_bundle(plain_main.js "${BRAIN_PLAIN_BUNDLE}"
  "${BRAIN_UI}/plain_main.js" "${BRAIN_UI}/plain_scene.js")
add_custom_target(tessarine_brain_bundles DEPENDS "${BRAIN_BUNDLE}" "${BRAIN_PLAIN_BUNDLE}")

tessarine_embed(tessarine_brain_page_files GROUP brain_page HEADER brain/window/brain_page_files.hpp
  FLAT FILES "${BRAIN_UI}/index.html" "${BRAIN_UI}/style.css" "${BRAIN_BUNDLE}"
  DEPENDS tessarine_brain_bundles)
tessarine_embed(tessarine_brain_plain_page_files GROUP brain_plain_page
  HEADER brain/window/brain_page_files.hpp
  FLAT FILES "${BRAIN_UI}/index.html" "${BRAIN_UI}/style.css" "${BRAIN_PLAIN_BUNDLE}"
  DEPENDS tessarine_brain_bundles)
