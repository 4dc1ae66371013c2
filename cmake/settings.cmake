# Product values of the shell. Every one is fixed at build time and compiled
# into the configuration record; nothing is read from disk at run time. Test
# flavours override them through CMake presets (CMakePresets.json).

set(ZV_FLAVOUR "release" CACHE STRING "Build flavour name (release, e2e or demo)")

set(HOSTED_ORIGIN "https://app.zarvio.com/" CACHE STRING
    "The hosted application's https origin, with root path")
set(PRODUCT_DOMAIN "zarvio.com" CACHE STRING
    "Registrable domain of the hosted application")
# Three entries, in order: a sign-in provider's domain (suffix match), a hosted
# sign-in domain (suffix match), an account provider's sign-in host (exact).
set(SIGN_IN_HOSTS "idp-signin.net;hosted-auth.com;accounts.identity-hub.com" CACHE STRING
    "The sign-in hosts the main window may visit")
set(APP_IDENTIFIER "com.duvidozad.zarvio" CACHE STRING
    "Reverse-domain application identifier (20 characters)")
set(PACKAGE_AUTHOR "Duvidozad Labs <desktop@zarvio.com>" CACHE STRING "Package author")
set(UPDATE_HOST "https://desktop-updates.releases.zarvio-cdn.network" CACHE STRING
    "Scheme and host of the update service")
# Base64 of the minisign public key file that signs release updates. The
# matching secret key is kept by the release setup, never in this repository.
set(UPDATE_PUBKEY "" CACHE STRING "Base64 of the update public key file")
set(UPDATE_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/cmake/update-release.pub" CACHE FILEPATH
    "minisign public key file whose Base64 becomes UPDATE_PUBKEY when that is empty")
set(UPDATE_INSECURE_TRANSPORT OFF CACHE BOOL
    "Accept update endpoints that are not https (never in a shipped build)")
# A build for a package manager turns this off: the package manager updates
# the installed files, and the shell must not replace them behind its back.
option(SELF_UPDATE "Let the shell update itself from the update service" ON)
set(LOCAL_SCHEME "duvidozad-shell" CACHE STRING "Name of the shell's private page scheme")
set(LAUNCHER_PROGRAM "/usr/bin/xdg-open" CACHE FILEPATH
    "Program that opens a URL or file in the user's default handler")

string(LENGTH "${APP_IDENTIFIER}" _zv_id_len)
if(NOT _zv_id_len EQUAL 20)
  message(FATAL_ERROR "APP_IDENTIFIER must be 20 characters, got ${_zv_id_len}")
endif()
list(LENGTH SIGN_IN_HOSTS _zv_sign_in_count)
if(NOT _zv_sign_in_count EQUAL 3)
  message(FATAL_ERROR "SIGN_IN_HOSTS must hold exactly three entries")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/check_settings.cmake)
zv_check_hosted_origin("${HOSTED_ORIGIN}" "${PRODUCT_DOMAIN}" "${ZV_FLAVOUR}")
