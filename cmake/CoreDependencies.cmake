# Libraries the launcher modules stand on beyond the C++ library: libcurl for
# the service client, libsecret for the keyring.
find_package(CURL REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tessarine_core PUBLIC CURL::libcurl PkgConfig::LIBSECRET)
