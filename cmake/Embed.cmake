# Carries files inside an executable without generated C++ arrays: an
# assembler file pulls each one in with .incbin (ELF and Mach-O alike), and a
# small generated C++ file lists them by name as std::string_view.
#
#   tessarine_embed(<library> GROUP <name> HEADER <header> [BASE <dir> | FLAT]
#                   FILES <abs path>... [DEPENDS <target>...])
#
# makes the object library <library> that defines
#   std::span<const tessarine::EmbeddedFile> tessarine::embedded_<name>();
# Names are the paths relative to BASE ("plugin/main.js"), or the bare file
# names with FLAT (a page whose files come from more than one folder). The
# group is declared in <header> (relative to src/), owned by its module.

function(tessarine_embed library)
  cmake_parse_arguments(EMBED "FLAT" "GROUP;BASE;HEADER" "FILES;DEPENDS" ${ARGN})
  set(group ${EMBED_GROUP})
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${group}.S")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/embed_${group}.cpp")

  set(asm_text "#if defined(__APPLE__)\n#define SYM(x) _##x\n  .section __TEXT,__const\n#else\n#define SYM(x) x\n  .section .rodata\n#endif\n")
  set(decls "")
  set(entries "")
  set(index 0)
  foreach(file IN LISTS EMBED_FILES)
    if(EMBED_FLAT)
      get_filename_component(name "${file}" NAME)
    else()
      file(RELATIVE_PATH name "${EMBED_BASE}" "${file}")
    endif()
    set(sym "tessarine_${group}_${index}")
    string(APPEND asm_text
      "  .global SYM(${sym}_begin)\n  .global SYM(${sym}_end)\n  .balign 16\n"
      "SYM(${sym}_begin):\n  .incbin \"${file}\"\nSYM(${sym}_end):\n  .byte 0\n")
    string(APPEND decls "extern \"C\" const char ${sym}_begin[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND entries "      {\"${name}\", std::string_view(${sym}_begin, static_cast<std::size_t>(${sym}_end - ${sym}_begin))},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm_text "#if !defined(__APPLE__)\n  .section .note.GNU-stack,\"\",@progbits\n#endif\n")

  file(GENERATE OUTPUT "${asm}" CONTENT "${asm_text}")
  file(GENERATE OUTPUT "${cpp}" CONTENT
"#include \"${EMBED_HEADER}\"\n\n${decls}\nnamespace tessarine {\n\nstd::span<const EmbeddedFile> embedded_${group}() {\n  static const EmbeddedFile files[] = {\n${entries}  };\n  return files;\n}\n\n}  // namespace tessarine\n")

  add_library(${library} OBJECT "${asm}" "${cpp}")
  target_include_directories(${library} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${EMBED_FILES}")
  if(EMBED_DEPENDS)
    add_dependencies(${library} ${EMBED_DEPENDS})
  endif()
endfunction()
