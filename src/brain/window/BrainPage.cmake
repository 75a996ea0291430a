# Cerebrine's page: ui/brain/main.js and what it imports (three.js from
# ui/brain/node_modules, the shared ui/bridge.js) bundled by the esbuild that
# scripts/setup installs there, then embedded beside index.html and style.css.
set(BRAIN_UI "${PROJECT_SOURCE_DIR}/ui/brain")
set(BRAIN_ESBUILD "${BRAIN_UI}/node_modules/.bin/esbuild")
if(NOT EXISTS "${BRAIN_ESBUILD}")
  message(FATAL_ERROR "Cerebrine's page needs ${BRAIN_ESBUILD}: run scripts/setup first.")
endif()

# tessarine_brain_bundle(<entry> <output>): every file the bundle reads is
# named in its depfile (from esbuild's metafile), so a module the page
# imports needs no line here.
function(tessarine_brain_bundle entry output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DESBUILD=${BRAIN_ESBUILD}" "-DENTRY=${entry}"
            "-DOUT=${output}" "-DDEPFILE=${output}.d" "-DWORKDIR=${BRAIN_UI}"
            -P "${PROJECT_SOURCE_DIR}/cmake/EsbuildBundle.cmake"
    DEPFILE "${output}.d"
    DEPENDS "${BRAIN_UI}/${entry}" "${BRAIN_UI}/package-lock.json"
            "${PROJECT_SOURCE_DIR}/cmake/EsbuildBundle.cmake"
    COMMENT "Bundling ${entry} of Cerebrine's page"
    VERBATIM)
endfunction()

set(BRAIN_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/page/brain.js")
tessarine_brain_bundle(main.js "${BRAIN_BUNDLE}")
# The benchmark's yardstick: the same page drawing one object per node.
set(BRAIN_PLAIN_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/plain-page/brain.js")
tessarine_brain_bundle(plain_main.js "${BRAIN_PLAIN_BUNDLE}")
add_custom_target(tessarine_brain_bundles DEPENDS "${BRAIN_BUNDLE}" "${BRAIN_PLAIN_BUNDLE}")

tessarine_embed(tessarine_brain_page_files GROUP brain_page HEADER brain/window/brain_page_files.hpp
  FLAT FILES "${BRAIN_UI}/index.html" "${BRAIN_UI}/style.css" "${BRAIN_BUNDLE}"
  DEPENDS tessarine_brain_bundles)
tessarine_embed(tessarine_brain_plain_page_files GROUP brain_plain_page
  HEADER brain/window/brain_page_files.hpp
  FLAT FILES "${BRAIN_UI}/index.html" "${BRAIN_UI}/style.css" "${BRAIN_PLAIN_BUNDLE}"
  DEPENDS tessarine_brain_bundles)
