# Writes the SHA-256 of the built engine into a C++ source, so the launcher
# never hashes its 11 MB copy at run time.
file(SHA256 "${IN}" digest)
file(WRITE "${OUT}.new" "#include \"launcher/carried_files.hpp\"\n\nnamespace tessarine {\n\nstd::string_view embedded_engine_sha256() { return \"${digest}\"; }\n\n}  // namespace tessarine\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
