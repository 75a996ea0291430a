# Bundles one entry of a page with esbuild and writes a depfile naming every
# file the bundle read, from esbuild's metafile: a module the page imports
# rebuilds its bundle when it changes, with no line of its own in the build.
#
#   cmake -DESBUILD=<esbuild> -DENTRY=<entry.js> -DOUT=<bundle.js>
#         -DDEPFILE=<bundle.d> -DWORKDIR=<page folder> -P EsbuildBundle.cmake
set(meta "${OUT}.meta.json")
execute_process(
  COMMAND "${ESBUILD}" "${ENTRY}" --bundle --format=esm --minify --log-level=warning
          "--outfile=${OUT}" "--metafile=${meta}"
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "esbuild couldn't bundle ${ENTRY}")
endif()

file(READ "${meta}" document)
string(JSON count LENGTH "${document}" inputs)
set(line "${OUT}:")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON input MEMBER "${document}" inputs ${i})
    # esbuild names inputs from its working folder.
    get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${WORKDIR}")
    string(REPLACE " " "\\ " input "${input}")
    string(APPEND line " \\\n  ${input}")
  endforeach()
endif()
file(WRITE "${DEPFILE}" "${line}\n")
