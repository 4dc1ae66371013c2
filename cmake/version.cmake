# The release's version as the build and its packages carry it. A release is
# named by a semantic version (SemVer 2.0.0) with its pre-release and build
# metadata: the shell compares it with what the update service offers, and
# tools/release-update signs an archive only under the version its tree was
# built as.

# The three numbers, the pre-release identifiers and the build metadata, as
# SemVer 2.0.0 writes them: no leading zeros in numbers, no empty identifier.
set(_zv_semver_number "(0|[1-9][0-9]*)")
set(_zv_semver_pre_id "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
set(_zv_semver_build_id "[0-9A-Za-z-]+")
set(ZV_SEMVER_REGEX
    "^${_zv_semver_number}\\.${_zv_semver_number}\\.${_zv_semver_number}(-${_zv_semver_pre_id}(\\.${_zv_semver_pre_id})*)?(\\+${_zv_semver_build_id}(\\.${_zv_semver_build_id})*)?$")

# Stops the configuration unless TEXT is a semantic version.
function(zv_check_version text)
  if(NOT text MATCHES "${ZV_SEMVER_REGEX}")
    message(FATAL_ERROR "ZV_VERSION \"${text}\" is not a semantic version such as 1.4.0, "
                        "1.4.0-rc.1 or 1.4.0+2")
  endif()
endfunction()

# The numeric core of TEXT ("1.4.0" of "1.4.0-rc.1+2"), which CMake's own
# project version can hold.
function(zv_version_core text out)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" core "${text}")
  set(${out} "${core}" PARENT_SCOPE)
endfunction()

# The Debian package version of TEXT. A Debian upstream version sorts "~"
# before the end of the text and allows no "-" without a Debian revision, so
# the pre-release's own "-" becomes "~" (1.4.0-rc.1 sorts before 1.4.0, as in
# SemVer) and a "-" inside an identifier becomes "."; "+" of the build
# metadata is kept (1.4.0+2 sorts after 1.4.0, as the shell orders a rebuild).
function(zv_debian_version text out)
  set(rest "${text}")
  set(build "")
  string(FIND "${rest}" "+" plus)
  if(plus GREATER -1)
    string(SUBSTRING "${rest}" ${plus} -1 build)
    string(SUBSTRING "${rest}" 0 ${plus} rest)
  endif()
  string(FIND "${rest}" "-" dash)
  if(dash GREATER -1)
    string(SUBSTRING "${rest}" 0 ${dash} core)
    math(EXPR after "${dash} + 1")
    string(SUBSTRING "${rest}" ${after} -1 pre)
    string(REPLACE "-" "." pre "${pre}")
    set(rest "${core}~${pre}")
  endif()
  string(REPLACE "-" "." build "${build}")
  set(${out} "${rest}${build}" PARENT_SCOPE)
endfunction()
