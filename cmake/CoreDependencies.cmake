# Libraries the launcher modules stand on beyond the C++ library: libsecret
# for the keyring (libcurl comes through tessarine_net).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tessarine_core PUBLIC PkgConfig::LIBSECRET)
